#pragma once

// What vm201ctl's exit status tells a script.
enum class ExitCode : int {
    Success = 0,
    // Something unforeseen, such as standard input or output failing.
    Failure = 1,
    // The command line (or the stored settings it relies on) cannot be used.
    Usage = 2,
    // No connection could be made, or it was lost before the command was done.
    ConnectionFailed = 3,
    // The card wants a sign-in and no credentials were given, or it rejected them.
    SignInFailed = 4,
    // The card's state after the command is not confirmed: it did not answer within the
    // time-out, or its answers could not be told from the statuses it sent on its own.
    TimedOut = 5,
};

constexpr int ExitStatus(ExitCode code) {
    return static_cast<int>(code);
}

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A program started directly (no shell), stopped and reaped by its own handle: the destructor
// ends one that is still running, so no benchmark leaves a child behind.
class ChildProcess {
public:
    enum class Output { Inherit, Discard };

    // Starts command[0] (looked up in PATH when it has no slash) with the rest as arguments and
    // this process's environment. Standard input is /dev/null. Throws std::runtime_error.
    ChildProcess(const std::vector<std::string>& command, Output output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return FPid; }

    // The exit status once the program has ended, 128 + the signal number when a signal ended
    // it; nothing while it runs.
    std::optional<int> PollExit();
    int WaitForExit();
    // SIGTERM, then SIGKILL when it has not ended within a few seconds; returns as WaitForExit.
    int Terminate();

private:
    pid_t FPid = -1;
    std::optional<int> FExitStatus;
};

// The resident set size of a running process in KiB (VmRSS), -1 when it cannot be read.
long ResidentKiB(pid_t pid);

#pragma once

#include "CardModel.h"
#include "Commands.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

constexpr int DefaultTimeoutMs = 5000;

// A command to run, as the command line gives it. Settings the command line leaves out are
// empty here; the stored settings fill them in later.
struct CommandLine {
    Command Action = Command::Status;
    // Relay numbers 1 to 8, in the order given.
    std::vector<int> Relays;
    int PulseLength = 0; // 1 to 255
    TVM201PulseUnit PulseUnit = TVM201PulseUnit::puSeconds;

    std::optional<QString> Host;
    std::optional<int32_t> Port;
    std::optional<QString> UserName;
    // A file name, or "-" for standard input.
    std::optional<QString> PasswordFile;
    int TimeoutMs = DefaultTimeoutMs;
    bool Json = false;
    // watch only: stay running across the card's restarts.
    bool Reconnect = false;
};

// --help, -h or "help": the program's help, or one command's help when Topic is set.
struct HelpRequest {
    std::optional<Command> Topic;
};

struct VersionRequest {};

struct UsageError {
    QString Message;
    // The command the mistake belongs to, to point at its help.
    std::optional<Command> Context;
};

using ParsedCommandLine = std::variant<CommandLine, HelpRequest, VersionRequest, UsageError>;

// The arguments after the program name. Options may stand before or after the command;
// "--" ends the options. Long options take their value as the next argument or after "=".
// Pure: reads no file and no environment.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

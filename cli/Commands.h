#pragma once

#include "VM201Command.h"

#include <QString>

#include <optional>
#include <span>

enum class Command {
    Status,
    On,
    Off,
    Toggle,
    Force,
    TimerOn,
    TimerOff,
    Pulse,
    AllOff,
    Watch,
    Decode,
};

// What follows a command's name on the command line.
enum class CommandArguments {
    None,
    // One or more relay numbers.
    Relays,
    // One relay number and a pulse length.
    RelayAndLength,
};

struct CommandInfo {
    Command Id;
    const char* Name;
    CommandArguments Arguments;
    // The card command sent once for each relay given; none for the others.
    std::optional<TVM201Command::Action> CardAction;
    // "N...", shown after the name in usage lines.
    const char* ArgumentsSynopsis;
    // One line for the command list of the program's help.
    const char* Summary;
    // The rest of the command's own help, after its usage line.
    const char* Description;
};

std::span<const CommandInfo> AllCommands();
const CommandInfo& InfoOf(Command command);
std::optional<Command> CommandNamed(const QString& name);

// Whether the command talks to a card (all but decode).
bool NeedsConnection(Command command);

#pragma once

#include <QString>

#include <optional>

// The commands the simulator takes on its standard input, one a line:
//   input on     switches the input on
//   input off    switches it off
// Blanks around and between the words and letter case do not matter.
struct ConsoleCommand {
    bool InputOn = false;
};

// Nothing for an empty line; throws Exception for a line that is no command.
std::optional<ConsoleCommand> ParseConsoleCommand(const QString& line);

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the window's command line asks for; a field is empty when no option set it.
struct TCommandLineOptions {
    std::optional<QString> Host;
    std::optional<QString> Port;
    std::optional<bool> OneRelay;
};

// Reads the program's arguments (without its own name) as the window's command line: "-c"/"-C"
// host, "-p"/"-P" port, "-s"/"-S" "one" or "all". Values are lower-cased (A to Z only); host and
// port lose their double quotes. Nothing is validated and nothing is reported: every other
// argument is skipped, and an option standing last takes the empty text. Fewer than two
// arguments are not looked at.
TCommandLineOptions ParseCommandLineOptions(const QStringList& arguments);

/*
 * Turns a line of console text into a command, ignoring case and extra blanks, so '  INPUT   On '
 * yields InputOn true.
 */
#include "ConsoleCommands.h"

#include "Exceptions.h"

#include <QStringList>

std::optional<ConsoleCommand> ParseConsoleCommand(const QString& line) {
    const QStringList words =
        line.simplified().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    if (words.size() == 2 && words[0] == QLatin1String("input")) {
        if (words[1] == QLatin1String("on"))
            return ConsoleCommand{true};
        if (words[1] == QLatin1String("off"))
            return ConsoleCommand{false};
    }
    // A bad second word ('input maybe') and a surplus one ('input on now') end here too.
    throw Exception(Format("Unknown command '%s'; the commands are 'input on' and 'input off'",
                           line.simplified().toStdString().c_str()));
}

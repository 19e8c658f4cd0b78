/*
 * Builds the texts the program shows about itself: the full help, one command's help, the version
 * and the line for a usage error. Names, synopses and descriptions come from the command table, so
 * a new entry there shows up here without a change. Options and exit statuses are fixed texts
 * shared by both kinds of help. The functions only return strings; printing them is left to the
 * caller.
 */
#include "HelpText.h"

#include "Version.h"

namespace {

// The defaults in this text are written out by hand: the host repeats DefaultHost in
// cli/StoredSettings.cpp and the port stands for TVM201::DefaultPort, so a change there has to be
// made here too.
const char* const Options =
    "Options:\n"
    "  -c HOST               the card's host name or address\n"
    "  -p PORT               the card's TCP port\n"
    "  --user NAME           user name for signing in to the card\n"
    "  --password-file FILE  read the password from FILE, '-' for standard input\n"
    "                        (one trailing newline is ignored); '-' at a terminal\n"
    "                        asks for it without showing it\n"
    "  --timeout SECONDS     give up when the card has not answered within SECONDS\n"
    "                        (default 5; fractions allowed), counted from the start:\n"
    "                        waiting for the password file counts too\n"
    "  --json                print each state as one JSON object on one line\n"
    "  --reconnect           watch only: keep running across the card's restarts\n"
    "  -h, --help            show help; with a command, that command's help\n"
    "  --version             show the version\n"
    "\n"
    "Host, port and user name not given here are the ones the Relvane window stored\n"
    "(127.0.0.1, 9760 and none when it stored nothing). The window's saved password is\n"
    "used only together with its stored user name, and only when no --password-file is\n"
    "given. The password is never taken from the command line. Nothing is ever stored.\n";

// The numbers repeat the values of ExitCode in cli/ExitCodes.h and have to stay in step with them.
const char* const ExitStatuses =
    "Exit status:\n"
    "  0  success\n"
    "  1  an unforeseen failure (standard input or output)\n"
    "  2  usage error (also stored settings that cannot be read)\n"
    "  3  cannot connect, or the connection was lost\n"
    "  4  the card asks for a sign-in and no credentials were given, or it rejected them\n"
    "  5  the card's state after the command was not confirmed within the time-out\n";

QString UsageLine(const CommandInfo& info) {
    QString line = QStringLiteral("Usage: vm201ctl [OPTIONS] ") + QLatin1String(info.Name);
    // An empty synopsis adds nothing, so the line for status does not end in a stray space.
    if (*info.ArgumentsSynopsis)
        line += QLatin1Char(' ') + QLatin1String(info.ArgumentsSynopsis);
    return line + QLatin1Char('\n');
}

} // namespace

QString ProgramHelp() {
    QString text = QStringLiteral(
        "Usage: vm201ctl [-c HOST] [-p PORT] [--user NAME] [--password-file FILE]\n"
        "                [--timeout SECONDS] [--json] [--reconnect] COMMAND [ARGS]\n"
        "\n"
        "Switches the relays of a VM201 relay card and reads its state. Every command\n"
        "but decode connects, signs in when the card asks for it, sends its frames, then\n"
        "asks for the card's status and prints it.\n"
        "\n"
        "Commands:\n");
    for (const CommandInfo& info : AllCommands()) {
        QString name = QLatin1String(info.Name);
        if (*info.ArgumentsSynopsis)
            name += QLatin1Char(' ') + QLatin1String(info.ArgumentsSynopsis);
        // A negative width pads on the right. The longest entry, "pulse N LENGTH[s|m|h]", has 21
        // characters, so 22 keeps the summaries in one column; a name beyond that would push its
        // own summary to the right.
        text += QStringLiteral("  %1 %2\n").arg(name, -22).arg(QLatin1String(info.Summary));
    }
    // help is not in the command table, so its line is added by hand.
    text += QStringLiteral("  %1 %2\n")
                .arg(QStringLiteral("help [COMMAND]"), -22)
                .arg(QStringLiteral("show this help, or a command's help"));
    text += QStringLiteral("\nRelay numbers are 1 to 8.\n\n");
    text += QLatin1String(Options);
    text += QLatin1Char('\n');
    text += QLatin1String(ExitStatuses);
    return text;
}

QString CommandHelp(Command command) {
    const CommandInfo& info = InfoOf(command);
    QString text = UsageLine(info) + QLatin1Char('\n') + QLatin1String(info.Description);
    if (NeedsConnection(command)) {
        text += QStringLiteral("\n") + QLatin1String(Options);
        text += QStringLiteral("\n") + QLatin1String(ExitStatuses);
    }
    return text;
}

QString VersionText() {
    // RELVANE_VERSION has to be a string literal, since it is joined to the text at compile time.
    return QStringLiteral("vm201ctl " RELVANE_VERSION);
}

QString UsageErrorLine(const UsageError& error) {
    const QString helpCommand = error.Context ? QStringLiteral("vm201ctl help ") +
                                                    QLatin1String(InfoOf(*error.Context).Name)
                                              : QStringLiteral("vm201ctl --help");
    // Both values go into one arg() call, so a "%2" inside the message is printed as it stands
    // instead of being replaced.
    return QStringLiteral("vm201ctl: %1 (see '%2')").arg(error.Message, helpCommand);
}

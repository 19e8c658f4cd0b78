/*
 * Turns the program's arguments into exactly one outcome: a command to run, a help or version
 * request, or a usage error. A first pass handles options wherever they stand and collects
 * everything else as positionals. Only then is the first positional taken as the command name and
 * the rest checked against the arguments that command expects. Option mistakes are recorded during
 * the pass rather than returned at once, so that a help or version request anywhere on the line
 * still wins.
 */
#include "CommandLine.h"

#include "CardVocabulary.h"

#include "HostAndPort.h"
#include "PlainNumber.h"
#include "PulseLength.h"

#include <cmath>

namespace {

constexpr int MaximumTimeoutSeconds = 24 * 60 * 60;

// Accepts fractions: "0.5" gives 500 ms. A tiny positive value such as "0.0001" rounds to 0 and is
// raised to 1 ms, so an accepted time-out is never zero. The upper limit gives 86,400,000 ms,
// which fits an int.
std::optional<int> TimeoutFromSeconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > MaximumTimeoutSeconds)
        return std::nullopt;
    return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

QString Quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Walks the arguments once, sorting options from the command and its arguments.
class Parser {
public:
    explicit Parser(const QStringList& arguments) : FArguments(arguments) {}

    ParsedCommandLine Parse() {
        // The order of the checks below is the precedence: help, then version, then the first
        // option error, then the command. "--bogus --help" therefore shows help.
        ReadArguments();
        if (FHelp)
            return HelpFor();
        if (FVersion)
            return VersionRequest{};
        if (FError)
            return *FError;
        if (FPositionals.isEmpty())
            return UsageError{QStringLiteral("no command given"), std::nullopt};
        // Taking the name out leaves only the command's own arguments in FPositionals, which
        // HelpTopic and ReadCommandArguments rely on.
        const QString name = FPositionals.takeFirst();
        if (name == QLatin1String("help"))
            return HelpTopic();
        const std::optional<Command> command = CommandNamed(name);
        if (!command)
            return UsageError{QStringLiteral("unknown command ") + Quoted(name), std::nullopt};
        FResult.Action = *command;
        if (auto error = ReadCommandArguments(InfoOf(*command)))
            return *error;
        // Can be checked only here, since the option may stand before the command. A mistake in
        // the command's arguments is reported first.
        if (FResult.Reconnect && *command != Command::Watch)
            return UsageError{QStringLiteral("option '--reconnect' goes only with watch"),
                              *command};
        return FResult;
    }

private:
    void ReadArguments() {
        bool optionsEnded = false;
        for (FIndex = 0; FIndex < FArguments.size(); ++FIndex) {
            const QString& argument = FArguments[FIndex];
            // A lone "-" counts as a positional, as does everything after "--". Before that, a
            // negative number such as "-1" is read as an option.
            if (optionsEnded || argument == QLatin1String("-") ||
                !argument.startsWith(QLatin1Char('-'))) {
                FPositionals.append(argument);
            } else if (argument == QLatin1String("--")) {
                optionsEnded = true;
            } else {
                ReadOption(argument);
            }
        }
    }

    // An option given twice keeps its last valid value.
    void ReadOption(const QString& argument) {
        QString name = argument;
        std::optional<QString> attachedValue;
        if (argument.startsWith(QLatin1String("--"))) {
            // Only long options split, at the first "=": "--user=a=b" gives the value "a=b", while
            // "-p=80" stays whole and is an unknown option.
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (equals > 0) {
                name = argument.left(equals);
                attachedValue = argument.mid(equals + 1);
            }
        }
        // Advancing FIndex makes ReadArguments skip the value. The next argument is taken whatever
        // it looks like: "--password-file -" works, and "--user --json" makes "--json" the user
        // name.
        const auto value = [&]() -> std::optional<QString> {
            if (attachedValue)
                return attachedValue;
            if (FIndex + 1 < FArguments.size())
                return FArguments[++FIndex];
            Fail(QStringLiteral("option ") + Quoted(name) + QStringLiteral(" needs a value"));
            return std::nullopt;
        };
        // Only records the error; the flag is still set afterwards, so "--help=x" shows help.
        const auto noValue = [&] {
            if (attachedValue)
                Fail(QStringLiteral("option ") + Quoted(name) + QStringLiteral(" takes no value"));
        };

        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            noValue();
            FHelp = true;
        } else if (name == QLatin1String("--version")) {
            noValue();
            FVersion = true;
        } else if (name == QLatin1String("--json")) {
            noValue();
            FResult.Json = true;
        } else if (name == QLatin1String("--reconnect")) {
            noValue();
            FResult.Reconnect = true;
        } else if (name == QLatin1String("-c") || name == QLatin1String("-C")) {
            if (auto text = value()) {
                if (text->isEmpty())
                    Fail(QStringLiteral("the host name is empty"));
                else if (const std::optional<QString> host = ParseHost(*text))
                    FResult.Host = *host;
                else
                    Fail(Quoted(*text) + QStringLiteral(" is not a host name or address (a port "
                                                        "goes with -p)"));
            }
        } else if (name == QLatin1String("-p") || name == QLatin1String("-P")) {
            if (auto text = value()) {
                if (auto port = PortNumber(*text))
                    FResult.Port = *port;
                else
                    Fail(Quoted(*text) + QStringLiteral(" is not a port number (1 to 65535)"));
            }
        } else if (name == QLatin1String("--user")) {
            // An empty name, as in "--user=", is kept as a set value, which differs from leaving
            // the option out.
            if (auto user = value())
                FResult.UserName = *user;
        } else if (name == QLatin1String("--password-file")) {
            if (auto file = value()) {
                if (file->isEmpty())
                    Fail(QStringLiteral("the password file name is empty"));
                FResult.PasswordFile = *file;
            }
        } else if (name == QLatin1String("--timeout")) {
            if (auto text = value()) {
                if (auto timeout = TimeoutFromSeconds(*text))
                    FResult.TimeoutMs = *timeout;
                else
                    Fail(Quoted(*text) + QStringLiteral(" is not a time-out in seconds (more than "
                                                        "0, at most 86400)"));
            }
        } else {
            Fail(QStringLiteral("unknown option ") + Quoted(name));
        }
    }

    // Keeps the first error and lets reading go on, so the message names the leftmost mistake.
    void Fail(const QString& message) {
        if (!FError)
            FError = UsageError{message, std::nullopt};
    }

    // Serves the help option, where the command name is still among the positionals. Further
    // arguments are ignored, so "toggle 1 --help" looks up only "toggle". In "help watch --help"
    // the word "help" is skipped and "watch" is the topic.
    ParsedCommandLine HelpFor() {
        if (FPositionals.isEmpty())
            return HelpRequest{};
        QString name = FPositionals.front();
        if (name == QLatin1String("help")) {
            if (FPositionals.size() < 2)
                return HelpRequest{};
            name = FPositionals[1];
        }
        if (const std::optional<Command> command = CommandNamed(name))
            return HelpRequest{*command};
        return UsageError{QStringLiteral("unknown command ") + Quoted(name), std::nullopt};
    }

    // Serves the word "help", already taken from the positionals. Unlike HelpFor, it rejects extra
    // arguments.
    ParsedCommandLine HelpTopic() {
        if (FPositionals.isEmpty())
            return HelpRequest{};
        if (FPositionals.size() > 1)
            return UsageError{QStringLiteral("help takes at most one command name"), std::nullopt};
        if (const std::optional<Command> command = CommandNamed(FPositionals.front()))
            return HelpRequest{*command};
        return UsageError{QStringLiteral("unknown command ") + Quoted(FPositionals.front()),
                          std::nullopt};
    }

    // Fills FResult and returns nothing on success. Errors from here carry the command's Id, so
    // the caller can point at its help. Values stored before an error don't matter, because Parse
    // then returns the error instead of FResult.
    std::optional<UsageError> ReadCommandArguments(const CommandInfo& info) {
        const auto error = [&](const QString& message) { return UsageError{message, info.Id}; };
        const QString name = QLatin1String(info.Name);
        switch (info.Arguments) {
        case CommandArguments::None:
            if (!FPositionals.isEmpty())
                return error(name + QStringLiteral(" takes no arguments"));
            return std::nullopt;
        case CommandArguments::Relays:
            if (FPositionals.isEmpty())
                return error(name + QStringLiteral(" needs at least one relay number"));
            // Order and duplicates are kept: "1 1" puts relay 1 in the list twice.
            for (const QString& text : FPositionals) {
                const std::optional<int> relay = PlainDecimalInRange(text, 1, RelayCount);
                if (!relay)
                    return error(Quoted(text) + QStringLiteral(" is not a relay number (1 to 8)"));
                FResult.Relays.push_back(*relay);
            }
            return std::nullopt;
        case CommandArguments::RelayAndLength: {
            if (FPositionals.size() != 2)
                return error(name + QStringLiteral(" needs a relay number and a length"));
            const std::optional<int> relay = PlainDecimalInRange(FPositionals[0], 1, RelayCount);
            if (!relay)
                return error(Quoted(FPositionals[0]) +
                             QStringLiteral(" is not a relay number (1 to 8)"));
            // Both arguments are checked before either is stored; the parsed text yields the
            // number and its unit together.
            const std::optional<PulseLength> length = ParsePulseLength(FPositionals[1]);
            if (!length)
                return error(Quoted(FPositionals[1]) +
                             QStringLiteral(" is not a pulse length (1 to 255, then s, m or h)"));
            FResult.Relays.push_back(*relay);
            FResult.PulseLength = length->Length;
            FResult.PulseUnit = length->Unit;
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    // A reference, not a copy: the list must outlive the parser.
    const QStringList& FArguments;
    // A member because ReadOption moves it past a value it consumes.
    qsizetype FIndex = 0;
    QStringList FPositionals;
    CommandLine FResult;
    bool FHelp = false;
    bool FVersion = false;
    std::optional<UsageError> FError;
};

} // namespace

// A fresh parser per call, since Parse uses up its positionals and leaves its flags and error set.
ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    return Parser(arguments).Parse();
}

/*
 * Tests the command line parser in-process, with no card and no vm201ctl running. Word lists go
 * into ParseCommandLine, which returns a variant: a command to run, a usage error, or a request
 * for help or the version. The tests first assert which alternative came back, with Describe
 * naming the wrong one on failure, and then look at its fields or message. The last two hold the
 * help texts against the option list and the command table, so that these cannot drift apart
 * unnoticed.
 */
#include "CommandLine.h"

#include "HelpText.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits at spaces and drops empty parts, so "" becomes an empty list, which stands for a call
// without arguments. There is no quoting: a test that needs an empty argument has to pass its list
// directly.
QStringList Split(const char* line) {
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Failure text for an unexpected alternative. A usage error brings its message along, since that
// tells why a line was refused; what is none of the first three must be a parsed command.
std::string Describe(const ParsedCommandLine& parsed) {
    if (const auto* error = std::get_if<UsageError>(&parsed))
        return "usage error: " + error->Message.toStdString();
    if (std::holds_alternative<HelpRequest>(parsed))
        return "help";
    if (std::holds_alternative<VersionRequest>(parsed))
        return "version";
    return "command";
}

// A line and what it must parse to. Rows for commands other than pulse expect length 0 and
// seconds, the values the parser leaves when no pulse is given.
struct ValidCase {
    const char* Line;
    Command Action;
    // In the order typed, with repeats kept: "on 3 1 3" must give 3, 1, 3. Sorting or merging them
    // would change what is sent, and a relay toggled twice would no longer end where it began.
    std::vector<int> Relays;
    // The number as typed, not converted by its unit: "pulse 3 5m" gives 5 and minutes, not 300
    // seconds. A bare number counts as seconds.
    int PulseLength;
    TVM201PulseUnit PulseUnit;
};

TEST(CommandLine, ReadsEachCommandAndItsArguments) {
    using enum TVM201PulseUnit;
    const ValidCase cases[] = {
        {"status", Command::Status, {}, 0, puSeconds},
        {"on 1", Command::On, {1}, 0, puSeconds},
        {"on 8", Command::On, {8}, 0, puSeconds},
        {"on 3 1 3", Command::On, {3, 1, 3}, 0, puSeconds},
        {"off 1 2 3 4 5 6 7 8", Command::Off, {1, 2, 3, 4, 5, 6, 7, 8}, 0, puSeconds},
        {"toggle 5", Command::Toggle, {5}, 0, puSeconds},
        {"force 2", Command::Force, {2}, 0, puSeconds},
        {"timer-on 4", Command::TimerOn, {4}, 0, puSeconds},
        {"timer-off 4 7", Command::TimerOff, {4, 7}, 0, puSeconds},
        {"pulse 1 1", Command::Pulse, {1}, 1, puSeconds},
        {"pulse 1 255", Command::Pulse, {1}, 255, puSeconds},
        {"pulse 2 5s", Command::Pulse, {2}, 5, puSeconds},
        {"pulse 3 5m", Command::Pulse, {3}, 5, puMinutes},
        {"pulse 8 255h", Command::Pulse, {8}, 255, puHours},
        // The units in either case, as a message to the MQTT bridge takes them.
        {"pulse 1 10M", Command::Pulse, {1}, 10, puMinutes},
        {"pulse 4 7S", Command::Pulse, {4}, 7, puSeconds},
        {"pulse 5 2H", Command::Pulse, {5}, 2, puHours},
        {"all-off", Command::AllOff, {}, 0, puSeconds},
        {"watch", Command::Watch, {}, 0, puSeconds},
        {"decode", Command::Decode, {}, 0, puSeconds},
    };
    for (const ValidCase& expected : cases) {
        SCOPED_TRACE(expected.Line);
        const ParsedCommandLine parsed = ParseCommandLine(Split(expected.Line));
        // Fatal, because std::get throws when the variant holds another alternative. It ends the
        // whole test, so rows behind the failing one are not tried.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << Describe(parsed);
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.Action, expected.Action);
        EXPECT_EQ(line.Relays, expected.Relays);
        EXPECT_EQ(line.PulseLength, expected.PulseLength);
        EXPECT_EQ(line.PulseUnit, expected.PulseUnit);
    }
}

TEST(CommandLine, ReadsOptionsBeforeAndAfterTheCommand) {
    // Options stand on both sides of the command and its relay number, so the relay list must come
    // out as 2 alone, with neither the port nor the time-out among the relays. The time-out takes
    // fractions of a second: 0.5 becomes 500 ms.
    const ParsedCommandLine parsed =
        ParseCommandLine({"-c", "card.local", "on", "2", "-p", "1234", "--user", "admin",
                          "--password-file", "-", "--timeout", "0.5", "--json"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << Describe(parsed);
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.Relays, std::vector<int>{2});
    EXPECT_EQ(line.Host, QStringLiteral("card.local"));
    EXPECT_EQ(line.Port, 1234);
    EXPECT_EQ(line.UserName, QStringLiteral("admin"));
    EXPECT_EQ(line.PasswordFile, QStringLiteral("-"));
    EXPECT_EQ(line.TimeoutMs, 500);
    EXPECT_TRUE(line.Json);

    // The other spellings: long options with their value behind "=", and -C and -P in capitals,
    // which mean the same as -c and -p.
    const ParsedCommandLine attached =
        ParseCommandLine({"--user=op", "--password-file=/run/pw", "--timeout=12", "-C", "10.0.0.9",
                          "-P", "9760", "status"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(attached)) << Describe(attached);
    const CommandLine& attachedLine = std::get<CommandLine>(attached);
    EXPECT_EQ(attachedLine.UserName, QStringLiteral("op"));
    EXPECT_EQ(attachedLine.PasswordFile, QStringLiteral("/run/pw"));
    EXPECT_EQ(attachedLine.TimeoutMs, 12000);
    EXPECT_EQ(attachedLine.Host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(attachedLine.Port, 9760);
}

// An IPv6 address comes with or without its brackets; the host is kept without them, so that
// it is shown in brackets once.
TEST(CommandLine, TakesAnIpv6AddressWithOrWithoutBrackets) {
    for (const char* host : {"[::1]", "::1"}) {
        SCOPED_TRACE(host);
        const ParsedCommandLine parsed = ParseCommandLine({"-c", host, "status"});
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << Describe(parsed);
        EXPECT_EQ(std::get<CommandLine>(parsed).Host, QStringLiteral("::1"));
    }
}

TEST(CommandLine, LeavesWhatIsNotGivenToTheStoredSettings) {
    const ParsedCommandLine parsed = ParseCommandLine({"status"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine& line = std::get<CommandLine>(parsed);
    // Not given must stay distinguishable from any given value, or a default made up here would
    // override the stored setting.
    EXPECT_FALSE(line.Host);
    EXPECT_FALSE(line.Port);
    EXPECT_FALSE(line.UserName);
    EXPECT_FALSE(line.PasswordFile);
    // The time-out has its default in the parser itself, 5 seconds, rather than being left open
    // like the host and the port.
    EXPECT_EQ(line.TimeoutMs, 5000);
    EXPECT_FALSE(line.Json);
    EXPECT_FALSE(line.Reconnect);
}

TEST(CommandLine, ReconnectGoesWithWatch) {
    // The option may come before the command it belongs to, so whether it fits can be decided only
    // once the command is known.
    for (const QStringList& arguments :
         {QStringList{"watch", "--reconnect"}, QStringList{"--reconnect", "--json", "watch"}}) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << Describe(parsed);
        EXPECT_TRUE(std::get<CommandLine>(parsed).Reconnect);
    }
}

// Each row must be refused with a message that names the offending word or the missing part.
// Numbers are plain decimal, without sign or prefix, and a unit does not widen the range: 300m is
// refused although 5m is fine. A leading dash makes "-5" an unknown option after pulse, while "-1"
// behind --timeout is taken as that option's value and refused as a time-out.
TEST(CommandLine, RejectsWhatCannotBeSentAsAskedFor) {
    struct InvalidCase {
        const char* Line;
        // Compared as a substring, so a row may leave out the range hint at the end of the
        // message.
        const char* MessagePart;
    };
    const InvalidCase cases[] = {
        {"", "no command given"},
        {"blink 1", "unknown command 'blink'"},
        {"on", "needs at least one relay number"},
        {"on 0", "'0' is not a relay number (1 to 8)"},
        {"on 9", "'9' is not a relay number"},
        {"off 1 9", "'9' is not a relay number"},
        {"toggle x", "'x' is not a relay number"},
        {"toggle +1", "'+1' is not a relay number"},
        {"on 0x1", "'0x1' is not a relay number"},
        {"pulse 1", "pulse needs a relay number and a length"},
        {"pulse 1 5 6", "pulse needs a relay number and a length"},
        {"pulse 0 5", "'0' is not a relay number"},
        {"pulse 9 5", "'9' is not a relay number"},
        {"pulse 1 0", "'0' is not a pulse length"},
        {"pulse 1 256", "'256' is not a pulse length"},
        {"pulse 1 300m", "'300m' is not a pulse length"},
        {"pulse 1 5x", "'5x' is not a pulse length"},
        {"pulse 1 5d", "'5d' is not a pulse length"},
        {"pulse 1 5 m", "pulse needs a relay number and a length"},
        {"pulse 1 m", "'m' is not a pulse length"},
        {"pulse 1 -5", "unknown option '-5'"},
        {"status 1", "status takes no arguments"},
        {"all-off 3", "all-off takes no arguments"},
        {"decode now", "decode takes no arguments"},
        {"-p 0 status", "'0' is not a port number (1 to 65535)"},
        {"-p 65536 status", "'65536' is not a port number"},
        {"-p 97x status", "'97x' is not a port number"},
        {"--timeout 0 status", "'0' is not a time-out in seconds"},
        {"--timeout -1 status", "'-1' is not a time-out in seconds"},
        {"--timeout soon status", "'soon' is not a time-out in seconds"},
        {"--timeout 100000 status", "'100000' is not a time-out in seconds"},
        {"status -c", "option '-c' needs a value"},
        {"-c card.local:9760 status", "'card.local:9760' is not a host name or address (a port "
                                      "goes with -p)"},
        {"-c [::1]:9760 status", "'[::1]:9760' is not a host name"},
        {"-c [::1 status", "'[::1' is not a host name"},
        {"status --password-file", "option '--password-file' needs a value"},
        {"--password status", "unknown option '--password'"},
        {"--json=yes status", "option '--json' takes no value"},
        {"--reconnect status", "option '--reconnect' goes only with watch"},
        {"on 1 --reconnect", "option '--reconnect' goes only with watch"},
        {"--reconnect=yes watch", "option '--reconnect' takes no value"},
        {"help blink", "unknown command 'blink'"},
        {"help on off", "help takes at most one command name"},
    };
    for (const InvalidCase& invalid : cases) {
        SCOPED_TRACE(invalid.Line);
        const ParsedCommandLine parsed = ParseCommandLine(Split(invalid.Line));
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << Describe(parsed);
        // Not fatal, unlike the assertion above: a wrong wording is reported and the remaining
        // rows still run.
        EXPECT_NE(std::get<UsageError>(parsed).Message.indexOf(QLatin1String(invalid.MessagePart)),
                  -1)
            << std::get<UsageError>(parsed).Message.toStdString();
    }
    // Empty values cannot hide behind the "=" form.
    for (const QStringList& line :
         {QStringList{"-c", "", "status"}, QStringList{"--password-file=", "status"}}) {
        SCOPED_TRACE(line.join(' ').toStdString());
        // Given as lists because Split would drop the empty word, and -c would then take "status"
        // as its host.
        EXPECT_TRUE(std::holds_alternative<UsageError>(ParseCommandLine(line)));
    }
}

TEST(CommandLine, ArgumentsAfterTheEndOfOptionsAreNeverOptions) {
    const ParsedCommandLine parsed = ParseCommandLine({"on", "--", "--json"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    // The kind of result proves little here: had --json been read as an option, "on" without a
    // relay would be a usage error too. The quoted word in the message shows that it was taken as
    // a relay number.
    EXPECT_NE(std::get<UsageError>(parsed).Message.indexOf(QLatin1String("'--json'")), -1);
}

TEST(CommandLine, UsageErrorLinePointsAtTheCommandsHelp) {
    const ParsedCommandLine pulse = ParseCommandLine({"pulse", "1", "256"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(pulse));
    // Once the command is known, the hint leads to that command's own help; with no command, as
    // below, it leads to the program's help.
    EXPECT_EQ(UsageErrorLine(std::get<UsageError>(pulse)).toStdString(),
              "vm201ctl: '256' is not a pulse length (1 to 255, then s, m or h) "
              "(see 'vm201ctl help pulse')");
    const ParsedCommandLine none = ParseCommandLine({});
    EXPECT_EQ(UsageErrorLine(std::get<UsageError>(none)).toStdString(),
              "vm201ctl: no command given (see 'vm201ctl --help')");
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
    struct HelpCase {
        QStringList Line;
        // The command whose help is wanted, or nullopt for the program's help.
        std::optional<Command> Topic;
    };
    // Help wins over a bad argument (999), an unknown option and --version. The topic is the
    // command named on the line, whether it stands before or after the help option.
    const HelpCase cases[] = {
        {{"--help"}, std::nullopt},
        {{"-h"}, std::nullopt},
        {{"help"}, std::nullopt},
        {{"help", "on"}, Command::On},
        {{"on", "--help"}, Command::On},
        {{"pulse", "1", "999", "-h"}, Command::Pulse},
        {{"--help", "watch"}, Command::Watch},
        {{"help", "decode", "--help"}, Command::Decode},
        {{"--bogus", "--help"}, std::nullopt},
        {{"--version", "--help"}, std::nullopt},
    };
    for (const HelpCase& help : cases) {
        SCOPED_TRACE(help.Line.join(' ').toStdString());
        const ParsedCommandLine parsed = ParseCommandLine(help.Line);
        ASSERT_TRUE(std::holds_alternative<HelpRequest>(parsed)) << Describe(parsed);
        EXPECT_EQ(std::get<HelpRequest>(parsed).Topic, help.Topic);
    }
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(ParseCommandLine({"--version"})));
    // Relay 9 alone would be a usage error; the version request is honoured in spite of it.
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(ParseCommandLine({"on", "9", "--version"})));
    EXPECT_EQ(VersionText().toStdString(), "vm201ctl 1.3");
}

// The usage line at the top of the help names every option the option list describes (help
// and version apart, which run no command).
TEST(CommandLine, TheProgramsUsageLineNamesEveryOption) {
    const QString help = ProgramHelp();
    // Everything before the first blank line, so the usage may run over several lines. An option
    // and its value must still stand on the same line with one space between, or the search below
    // misses them.
    const QString usage = help.section(QStringLiteral("\n\n"), 0, 0);
    ASSERT_TRUE(usage.startsWith(QStringLiteral("Usage: vm201ctl "))) << usage.toStdString();
    const QString options = help.mid(help.indexOf(QStringLiteral("Options:\n")));
    // An option line starts with exactly two spaces and a dash; lines indented deeper are passed
    // over. The second group takes a value name in capitals one space behind the option, and stays
    // empty for an option without a value. "  -c HOST" gives "-c" and "HOST", looked up as "[-c
    // HOST]".
    const QRegularExpression optionLine(QStringLiteral("^  (-[-a-z]+)(?: ([A-Z]+))?"),
                                        QRegularExpression::MultilineOption);
    int named = 0;
    for (const QRegularExpressionMatch& match : optionLine.globalMatch(options)) {
        const QString option = match.captured(1);
        if (option == QLatin1String("-h") || option == QLatin1String("--version"))
            continue;
        ++named;
        const QString form =
            match.captured(2).isEmpty() ? option : option + QLatin1Char(' ') + match.captured(2);
        EXPECT_NE(usage.indexOf(QLatin1Char('[') + form + QLatin1Char(']')), -1)
            << form.toStdString() << " is missing from\n"
            << usage.toStdString();
    }
    // Guards against a loop that matched nothing and so checked nothing, as after a change in the
    // help's layout. An option added to or removed from the list needs this number changed.
    EXPECT_EQ(named, 7);
}

TEST(CommandLine, EachCommandsHelpShowsItsUsage) {
    // Runs over the command table, so a new command is covered without a change here. Its summary
    // must appear word for word in the program's help, which rules out wrapping it there.
    for (const CommandInfo& info : AllCommands()) {
        SCOPED_TRACE(info.Name);
        const QString help = CommandHelp(info.Id);
        EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: vm201ctl [OPTIONS] ") +
                                    QLatin1String(info.Name)));
        EXPECT_NE(ProgramHelp().indexOf(QLatin1String(info.Summary)), -1);
    }
}

} // namespace

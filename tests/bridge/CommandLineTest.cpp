/*
 * Checks how the bridge's command line and its configuration file together become one
 * BridgeConfig, a help, version or check request, or an error. The arguments go through
 * ParseBridgeCommandLine: Parse demands a finished configuration, while ErrorOf turns a thrown
 * Exception into its text. Tests that need a file first write it into the fixture's temporary
 * folder and pass its path with --config. Single tests cover the defaults, which source wins and
 * the kinds of request; a table then runs one mistake per row through a shared parameterised test.
 */
#include "CommandLine.h"
#include "ConfigFile.h"
#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CommandLineTest : public ::testing::Test {
protected:
    // Every call within one test writes to the same path, so a later text replaces the earlier
    // one: parse the first before writing the second. The QFile closes as the function returns,
    // which flushes the text, so the caller can parse the path at once.
    QString WriteConfig(const QByteArray& text) {
        const QString path = FFolder.filePath("bridge.conf");
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // compiles only in a function returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }

    // Puts the program name in front, as the parser takes the whole argument list. For arguments
    // that must be accepted: an Exception is not caught here and fails the test.
    static BridgeConfig Parse(const QStringList& arguments) {
        const ParsedBridgeCommandLine parsed =
            ParseBridgeCommandLine(QStringList{"vm201-mqtt"} + arguments);
        // Records a readable failure first; with a help, version or check request the std::get
        // below then throws std::bad_variant_access and ends the test.
        EXPECT_TRUE(std::holds_alternative<BridgeConfig>(parsed));
        return std::get<BridgeConfig>(parsed);
    }

    // Gives an empty string when the arguments are accepted, so a caller has to look for some
    // expected text: comparing two results alone would also pass if neither call failed.
    static QString ErrorOf(const QStringList& arguments) {
        try {
            ParseBridgeCommandLine(QStringList{"vm201-mqtt"} + arguments);
        } catch (const Exception& error) {
            return QString::fromStdString(error.Message());
        }
        return {};
    }

    // Made anew for each test and removed with it, so no configuration file reaches the next test.
    QTemporaryDir FFolder;
};

// Also covers spelling: "Light" with a capital is the same kind as light, and "button  2M", with
// two spaces and a capital unit, is stored as the length "2m".
TEST_F(CommandLineTest, HowHomeAssistantShowsACardComesFromItsSection) {
    const BridgeConfig config = Parse({"--config", WriteConfig("[card shed]\n"
                                                               "host = h\n"
                                                               "name = Garden shed\n"
                                                               "area = Garden\n"
                                                               "relay1 = Light\n"
                                                               "relay2 = button 5s\n"
                                                               "relay3 = button  2M\n"
                                                               "relay4 = none\n"
                                                               "relay5 = lock\n"
                                                               "relay6 = valve\n"
                                                               "relay7 = siren\n"
                                                               "relay8 = fan\n"
                                                               "relay1-name = Porch lamp\n"
                                                               "relay4-name = Spare\n"
                                                               "input = garage_door\n")});
    // Stops the test here if the count is wrong, as indexing an empty list of cards would be
    // undefined.
    ASSERT_EQ(config.Cards.size(), 1u);
    const CardConfig& card = config.Cards[0];
    EXPECT_EQ(card.DisplayName, "Garden shed");
    EXPECT_EQ(card.Area, "Garden");
    EXPECT_EQ(card.InputClass, "garage_door");
    using Kind = RelayExposure::Kind;
    // One row per relay, with relay1 at index 0: kind, pulse length, name. Only buttons have a
    // length, and only relays 1 and 4 were given a name, which a relay of kind none keeps too.
    const RelayExposure expected[] = {
        {Kind::Light, {}, "Porch lamp"}, {Kind::Button, "5s", {}}, {Kind::Button, "2m", {}},
        {Kind::None, {}, "Spare"},       {Kind::Lock, {}, {}},     {Kind::Valve, {}, {}},
        {Kind::Siren, {}, {}},           {Kind::Fan, {}, {}}};
    for (int relay = 0; relay < RelayCount; ++relay) {
        // The comparison below is a plain true or false and prints no values, so the trace
        // supplies the relay's number, counted from 1 as in the file.
        SCOPED_TRACE(relay + 1);
        EXPECT_TRUE(card.Relays[static_cast<size_t>(relay)] == expected[relay]);
    }
    // Nothing said: a switch named by the card, no class, the section's name.
    const BridgeConfig plain = Parse({"--card", "a=h"});
    EXPECT_TRUE(plain.Cards[0].Relays[0] == RelayExposure{});
    EXPECT_TRUE(plain.Cards[0].DisplayName.isEmpty());
    EXPECT_TRUE(plain.Cards[0].InputClass.isEmpty());
}

// The single argument gives a name and a host but no port, so both the card's port 9760 and
// everything about the broker come from the defaults.
TEST_F(CommandLineTest, DefaultsWithOneCard) {
    const BridgeConfig config = Parse({"--card", "garden=192.168.1.50"});
    EXPECT_EQ(config.Broker.Host, "localhost");
    EXPECT_EQ(config.Broker.Port, 1883);
    EXPECT_TRUE(config.Broker.User.isEmpty());
    EXPECT_EQ(config.Prefix, "relvane");
    EXPECT_EQ(config.DiscoveryPrefix, "homeassistant");
    EXPECT_TRUE(config.Discovery);
    EXPECT_FALSE(config.Verbose);
    ASSERT_EQ(config.Cards.size(), 1u);
    EXPECT_EQ(config.Cards[0].Name, "garden");
    EXPECT_EQ(config.Cards[0].Host, "192.168.1.50");
    EXPECT_EQ(config.Cards[0].Port, 9760);
}

// The first line also holds "bad name", which has no =HOST and would be an error in a normal
// start. Help has to be recognised before the cards are checked, or the call would throw instead
// of returning the request.
TEST_F(CommandLineTest, HelpAndVersionWinOverEverythingElse) {
    EXPECT_TRUE(std::holds_alternative<BridgeHelpRequest>(
        ParseBridgeCommandLine({"vm201-mqtt", "--card", "bad name", "--help"})));
    EXPECT_TRUE(
        std::holds_alternative<BridgeHelpRequest>(ParseBridgeCommandLine({"vm201-mqtt", "-h"})));
    EXPECT_TRUE(std::holds_alternative<BridgeVersionRequest>(
        ParseBridgeCommandLine({"vm201-mqtt", "--version"})));
}

// Values are merged field by field, not card by card: garden takes its host from --card but keeps
// the port, user and password file of its section. The file also mixes in two spaces in a heading,
// an indented comment and a key without spaces around the equals sign, all of which must be
// accepted.
TEST_F(CommandLineTest, TheCommandLineWinsOverTheFile) {
    const QString path = WriteConfig("# the house\n"
                                     "[broker]\n"
                                     "host = broker.lan\n"
                                     "port = 1884\n"
                                     "user = bridge\n"
                                     "password-file = secrets/broker\n"
                                     "prefix = house\n"
                                     "\n"
                                     "[card garden]\n"
                                     "host = 10.0.0.5\n"
                                     "port = 9761\n"
                                     "user = admin\n"
                                     "password-file = /etc/relvane/garden.password\n"
                                     "[card  cellar]\n"
                                     "  ; indented comment\n"
                                     "host=10.0.0.6\n");
    // The cellar card exists only in the file, so the file's cards must be known when --card-user
    // and --card-password-file are matched to a name; otherwise this would end in the "there is no
    // card" error.
    const BridgeConfig config =
        Parse({"--config", path, "--broker", "[::1]:1999", "--prefix", "flat", "--card",
               "garden=10.0.0.9", "--card", "attic=10.0.0.7:9000", "--card-user", "cellar=me",
               "--card-password-file", "cellar=pw", "--no-discovery", "--verbose"});
    // The brackets in [::1]:1999 separate the colons of an IPv6 address from the one before the
    // port, and are not part of the stored host.
    EXPECT_EQ(config.Broker.Host, "::1");
    EXPECT_EQ(config.Broker.Port, 1999);
    EXPECT_EQ(config.Broker.User, "bridge");
    // A relative path inside the file counts from the file's own folder, not from the working
    // directory; garden's absolute path below stays as written.
    EXPECT_EQ(config.Broker.PasswordFile, FFolder.filePath("secrets/broker"));
    EXPECT_EQ(config.Prefix, "flat");
    EXPECT_FALSE(config.Discovery);
    EXPECT_TRUE(config.Verbose);
    // The file's cards come first, in the file's order, and a card known only from the command
    // line is added at the end. Overriding garden changes it in place and adds no fourth entry.
    ASSERT_EQ(config.Cards.size(), 3u);
    EXPECT_EQ(config.Cards[0].Name, "garden");
    EXPECT_EQ(config.Cards[0].Host, "10.0.0.9");
    EXPECT_EQ(config.Cards[0].Port, 9761); // the file's port: --card gave none
    EXPECT_EQ(config.Cards[0].User, "admin");
    EXPECT_EQ(config.Cards[0].PasswordFile, "/etc/relvane/garden.password");
    EXPECT_EQ(config.Cards[1].Name, "cellar");
    EXPECT_EQ(config.Cards[1].Host, "10.0.0.6");
    EXPECT_EQ(config.Cards[1].User, "me");
    EXPECT_EQ(config.Cards[1].PasswordFile, "pw"); // from the command line: as given
    EXPECT_EQ(config.Cards[2].Name, "attic");
    EXPECT_EQ(config.Cards[2].Port, 9000);
}

// The CA file alone turns the default port 1883 into 8883.
TEST_F(CommandLineTest, TlsMovesTheDefaultPortOnly) {
    EXPECT_EQ(Parse({"--card", "a=h", "--cafile", "ca.pem"}).Broker.Port, 8883);
    // A port that was given wins even when it equals the default without TLS, so the parser has to
    // tell "1883 was given" from "no port was given"; comparing the number with the default would
    // yield 8883 here.
    EXPECT_EQ(Parse({"--card", "a=h", "--cafile", "ca.pem", "--broker", "b:1883"}).Broker.Port,
              1883);
    // Choosing another discovery prefix leaves discovery on; only --no-discovery or the file's key
    // turns it off, and the file's "No" is read regardless of case.
    const BridgeConfig config = Parse({"--card", "a=h", "--discovery-prefix", "ha"});
    EXPECT_EQ(config.DiscoveryPrefix, "ha");
    EXPECT_TRUE(config.Discovery);
    EXPECT_FALSE(
        Parse({"--config", WriteConfig("[broker]\ndiscovery = No\n[card a]\nhost=h\n")}).Discovery);
}

// One mistake, made either in the arguments or in the file's text.
struct ErrorCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* Label;
    // Without the program name, which ErrorOf adds.
    QStringList Arguments;
    // Written to the configuration file and given with --config when not empty.
    QByteArray File;
    const char* Expected;
};

// Takes the helpers and the folder from CommandLineTest. That class already derives from
// ::testing::Test, so the parameter comes through WithParamInterface; TestWithParam would bring in
// a second Test base.
class CommandLineErrorTest : public CommandLineTest,
                             public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CommandLineErrorTest, OneClearLine) {
    const ErrorCase& test = GetParam();
    QStringList arguments = test.Arguments;
    // A row with its own --config, such as ConfigMissing, leaves File empty, so the option is not
    // given twice.
    if (!test.File.isEmpty())
        arguments << "--config" << WriteConfig(test.File);
    const QString error = ErrorOf(arguments);
    // Arguments that were wrongly accepted fail here too, as the empty error cannot contain the
    // expected fragment.
    EXPECT_TRUE(error.contains(QString::fromUtf8(test.Expected))) << "got: " << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1Char('\n')));
}

// A valid card for rows about some other mistake; without one, the "no card given" error could
// come instead of the expected one.
const QStringList Card{"--card", "a=h"};

// Several rows sit just past a limit: a name of 33 characters where 32 are allowed, ports 0 and
// 65536, relays 0 and 9, a button of 256s. Rows such as FileRelayNine have no host either, yet
// expect the error of the line: mistakes within a line must be reported before a missing host is.
// A new row should hold one mistake only, or the result depends on the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"NoCard", {}, {}, "no card given"},
        ErrorCase{"UnknownOption", Card + QStringList{"--colour"}, {}, "Unknown option 'colour'"},
        ErrorCase{"MissingValue", {"--card"}, {}, "Missing value after '--card'"},
        ErrorCase{"Positional", Card + QStringList{"extra"}, {}, "unexpected argument 'extra'"},
        ErrorCase{"PasswordOnCommandLine",
                  Card + QStringList{"--broker-password", "x"},
                  {},
                  "Unknown option 'broker-password'"},
        ErrorCase{"CardWithoutHost", {"--card", "a="}, {}, "--card needs NAME=HOST"},
        ErrorCase{"CardWithoutEquals", {"--card", "a"}, {}, "--card needs NAME=HOST"},
        ErrorCase{"CardNameUpperCase", {"--card", "Garden=h"}, {}, "not 'Garden'"},
        ErrorCase{"CardNameTooLong", {"--card", QString(33, 'a') + "=h"}, {}, "1 to 32"},
        ErrorCase{"CardNameDot", {"--card", "a.b=h"}, {}, "not 'a.b'"},
        ErrorCase{"CardPortZero", {"--card", "a=h:0"}, {}, "port 1 to 65535"},
        ErrorCase{"CardPortTooBig", {"--card", "a=h:65536"}, {}, "port 1 to 65535"},
        ErrorCase{"CardPortLetters", {"--card", "a=h:x"}, {}, "port 1 to 65535"},
        ErrorCase{"CardTwice", {"--card", "a=h", "--card", "a=i"}, {}, "--card a is given more"},
        ErrorCase{"UserForUnknownCard",
                  Card + QStringList{"--card-user", "b=u"},
                  {},
                  "there is no card 'b'"},
        ErrorCase{"PasswordWithoutUser",
                  Card + QStringList{"--card-password-file", "a=f"},
                  {},
                  "card a has a password file but no user"},
        ErrorCase{"BrokerPasswordWithoutUser",
                  Card + QStringList{"--broker-password-file", "f"},
                  {},
                  "the broker has a password file but no user"},
        ErrorCase{"BrokerBadPort", Card + QStringList{"--broker", "b:99999"}, {}, "--broker needs"},
        ErrorCase{"BrokerEmpty", Card + QStringList{"--broker", ""}, {}, "--broker needs"},
        ErrorCase{"PrefixWildcard", Card + QStringList{"--prefix", "a/+"}, {}, "--prefix must"},
        ErrorCase{"PrefixSlash", Card + QStringList{"--prefix", "a/"}, {}, "--prefix must"},
        ErrorCase{"DiscoveryBoth",
                  Card + QStringList{"--no-discovery", "--discovery-prefix", "ha"},
                  {},
                  "exclude each other"},
        ErrorCase{"OptionTwice",
                  Card + QStringList{"--prefix", "a", "--prefix", "b"},
                  {},
                  "--prefix is given more than once"},
        ErrorCase{"ConfigMissing",
                  {"--config", "/nonexistent/bridge.conf"},
                  {},
                  "cannot read the configuration file '/nonexistent/bridge.conf'"},
        ErrorCase{"FileKeyOutsideSection", {}, "host = x\n", ":1: 'host' comes before any section"},
        ErrorCase{"FileUnknownSection", {}, "[broker]\n[mqtt]\n", ":2: unknown section [mqtt]"},
        ErrorCase{"FileUnknownKey",
                  {},
                  "[broker]\npasword-file = x\n",
                  ":2: unknown key 'pasword-file' in [broker]"},
        ErrorCase{"FilePasswordInline",
                  {},
                  "[card a]\nhost = h\npassword = x\n",
                  ":3: unknown key 'password' in [card a]"},
        ErrorCase{"FileNoEquals", {}, "[broker]\nhost\n", ":2: expected 'key = value'"},
        ErrorCase{"FileEmptyValue", {}, "[broker]\nhost =\n", ":2: 'host' has no value"},
        ErrorCase{
            "FileKeyTwice", {}, "[card a]\nhost = h\nhost = i\n", ":3: 'host' is given twice"},
        ErrorCase{
            "FileCardTwice", {}, "[card a]\nhost = h\n[card a]\n", ":3: [card a] is given twice"},
        ErrorCase{"FileBrokerTwice", {}, "[broker]\n[broker]\n", ":2: [broker] is given twice"},
        ErrorCase{"FileBadCardName", {}, "[card A]\n", ":1: [card NAME] needs a NAME"},
        ErrorCase{"FileCardNoName", {}, "[card]\n", ":1: [card NAME] needs a NAME"},
        ErrorCase{"FileUnclosedSection", {}, "[broker\n", ":1: a section heading must end"},
        ErrorCase{"FileBadPort", {}, "[card a]\nhost = h\nport = 0\n", ":3: 'port' must be a port"},
        ErrorCase{"FileBadDiscovery",
                  {},
                  "[broker]\ndiscovery = maybe\n",
                  ":2: 'discovery' must be yes or no"},
        ErrorCase{"FileBadPrefix", {}, "[broker]\nprefix = a/#\n", ":2: 'prefix' must be a topic"},
        ErrorCase{"FileCardWithoutHost", {}, "[card a]\nport = 1\n", "card a has no host"},
        ErrorCase{"FileRelayUnknownKind",
                  {},
                  "[card a]\nhost = h\nrelay2 = blind\n",
                  ":3: 'relay2' must be switch, light"},
        ErrorCase{"FileRelayNine", {}, "[card a]\nrelay9 = light\n", ":2: unknown key 'relay9'"},
        ErrorCase{"FileRelayZeroName",
                  {},
                  "[card a]\nrelay0-name = x\n",
                  ":2: unknown key 'relay0-name'"},
        ErrorCase{
            "FileButtonWithoutLength", {}, "[card a]\nrelay1 = button\n", ":2: 'relay1' must be"},
        ErrorCase{"FileButtonLengthTooLong",
                  {},
                  "[card a]\nrelay1 = button 256s\n",
                  ":2: 'relay1' must be"},
        ErrorCase{
            "FileButtonBadUnit", {}, "[card a]\nrelay1 = button 5d\n", ":2: 'relay1' must be"},
        ErrorCase{
            "FileSwitchWithLength", {}, "[card a]\nrelay1 = switch 5s\n", ":2: 'relay1' must be"},
        ErrorCase{"FileUnknownInputClass",
                  {},
                  "[card a]\ninput = doorbell\n",
                  ":2: 'input' must be one of Home Assistant's"}),
    [](const ::testing::TestParamInfo<ErrorCase>& row) { return row.param.Label; });

// --check asks for the same configuration a start would run with, the command line's options
// over the file included, and finds the same mistakes.
TEST_F(CommandLineTest, CheckCarriesTheConfigurationAStartWouldRunWith) {
    const QString file = WriteConfig("[broker]\nhost = b\n[card a]\nhost = h\n");
    // Called directly, because Parse accepts nothing but a BridgeConfig and --check yields a
    // request that wraps one.
    const ParsedBridgeCommandLine parsed = ParseBridgeCommandLine(
        {"vm201-mqtt", "--check", "--config", file, "--card", "c=k:9761", "--prefix", "p"});
    // Null when the parser returned another kind of result, so the assertion has to stand before
    // the first use of the pointer.
    const auto* check = std::get_if<BridgeCheckRequest>(&parsed);
    ASSERT_NE(check, nullptr);
    // The same arguments without --check, as the reference for what a start would use.
    const BridgeConfig started = Parse({"--config", file, "--card", "c=k:9761", "--prefix", "p"});
    EXPECT_EQ(check->Config.Broker.Host, started.Broker.Host);
    EXPECT_EQ(check->Config.Prefix, QStringLiteral("p"));
    // Two cards are expected, a from the file and then c from the command line, which is why
    // back() below is c.
    ASSERT_EQ(check->Config.Cards.size(), started.Cards.size());
    EXPECT_EQ(check->Config.Cards.back().Name, QStringLiteral("c"));
    EXPECT_EQ(check->Config.Cards.back().Port, 9761);

    // Overwrites the file used above, which is harmless now that both results have been parsed.
    const QString mistake = WriteConfig("[card a]\nhost = h\ncolour = red\n");
    EXPECT_EQ(ErrorOf({"--check", "--config", mistake}), ErrorOf({"--config", mistake}));
    // Makes sure there is an error at all: the comparison above would also hold for two empty
    // strings.
    EXPECT_TRUE(ErrorOf({"--check", "--config", mistake}).contains(":3: unknown key 'colour'"));
}

} // namespace

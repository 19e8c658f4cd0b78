/*
 * Turns the argument list into one of four outcomes: a complete BridgeConfig, the same
 * configuration marked as check only, or a request for help or version. The reader parses the
 * arguments in its constructor, and Read() then works in a fixed order: help and version, syntax
 * mistakes, repeated options, the configuration file, the options laid over it, and last the
 * checks on the merged result. Each stage writes into one local BridgeConfig, so a mistake, which
 * is thrown as an Exception, leaves the caller with no half-filled configuration.
 */
#include "CommandLine.h"

#include "ConfigFile.h"
#include "Exceptions.h"
#include "HostAndPort.h"

#include <QCommandLineParser>

namespace {

// BridgeHelpText decodes this as Latin-1, so a UTF-8 character put in here would come out garbled.
// The defaults and ranges in it are plain text and do not follow the constants in the code: change
// both together.
const char* const HelpText =
    "Usage: vm201-mqtt [--config FILE] [--broker HOST[:PORT]] [--broker-user NAME]\n"
    "                  [--broker-password-file FILE] [--cafile FILE]\n"
    "                  [--card NAME=HOST[:PORT]]... [--card-user NAME=USER]...\n"
    "                  [--card-password-file NAME=FILE]... [--prefix TEXT]\n"
    "                  [--discovery-prefix TEXT | --no-discovery] [--verbose]\n"
    "       vm201-mqtt --check [--config FILE] [OPTIONS]\n"
    "       vm201-mqtt --help | --version\n"
    "\n"
    "Keeps VM201 relay cards connected and puts them on an MQTT broker: their state\n"
    "on retained topics, commands from command topics, and Home Assistant discovery.\n"
    "\n"
    "Options:\n"
    "  --config FILE                 read the configuration file FILE first; the\n"
    "                                command line wins over it\n"
    "  --broker HOST[:PORT]          the MQTT broker (default localhost:1883, port 8883\n"
    "                                with --cafile)\n"
    "  --broker-user NAME            user name at the broker\n"
    "  --broker-password-file FILE   read the broker password from FILE\n"
    "  --cafile FILE                 use TLS, checking the broker against this CA file\n"
    "  --card NAME=HOST[:PORT]       a card (port 9760 unless given); repeatable.\n"
    "                                NAME is 1 to 32 of a-z, 0-9, '_' and '-'\n"
    "  --card-user NAME=USER         user name for signing in to card NAME\n"
    "  --card-password-file NAME=FILE\n"
    "                                read card NAME's password from FILE\n"
    "  --prefix TEXT                 the topics' prefix (default relvane)\n"
    "  --discovery-prefix TEXT       Home Assistant's discovery prefix (default\n"
    "                                homeassistant)\n"
    "  --no-discovery                publish no Home Assistant discovery\n"
    "  --verbose                     log every frame to and from the cards too\n"
    "  --check                       read the configuration and the password and CA\n"
    "                                files it names as the service would, report the\n"
    "                                first mistake and end; connects to nothing\n"
    "  -h, --help                    show this help\n"
    "  --version                     show the version\n"
    "\n"
    "Topics (P the prefix, NAME a card, N a relay or cover 1 to 8), retained:\n"
    "  P/availability                online, or offline by the broker's last will\n"
    "  P/NAME/availability           online while the card is connected and ready\n"
    "  P/NAME/connection             the card's connection: ready, waiting, why\n"
    "  P/NAME/relay/N, P/NAME/relay/N/timer, P/NAME/input   ON or OFF\n"
    "  P/NAME/relay/N/name, P/NAME/input/name               the card's names\n"
    "  P/NAME/cover/N                opening, closing, open, closed or stopped\n"
    "  P/NAME/cover/N/position       0 (closed) to 100 (open), estimated\n"
    "  P/NAME/cover/N/tilt           0 (slats closed) to 100 (open), with coverN-tilt\n"
    "Commands:\n"
    "  P/NAME/relay/N/set            ON, OFF or TOGGLE (any case)\n"
    "  P/NAME/relay/N/pulse          LENGTH[s|m|h], LENGTH 1 to 255; cut to the\n"
    "                                relay's auto-off when longer\n"
    "  P/NAME/all/set                OFF\n"
    "  P/NAME/cover/N/set            OPEN, CLOSE or STOP (any case)\n"
    "  P/NAME/cover/N/position/set   0 to 100\n"
    "  P/NAME/cover/N/tilt/set       0 to 100\n"
    "\n"
    "Passwords come only from files (one trailing line end is dropped). SIGTERM or\n"
    "SIGINT publishes offline for every card and the bridge and ends the program;\n"
    "SIGHUP reads the configuration file again (see vm201-mqtt(1)). How Home\n"
    "Assistant shows a card (kinds, names, area) is set in its [card NAME] section.\n"
    "Exit status: 0 stopped by a signal, 1 an unforeseen failure, 2 a mistake in the\n"
    "options or the configuration file. With --check: 0 when the configuration has\n"
    "no mistake, 2 with its first mistake.\n";

// Being noreturn, this lets callers use an optional or a pointer right after the check that
// failed, without an else branch.
[[noreturn]] void Fail(const QString& message) {
    throw Exception(message.toStdString());
}

// "NAME=VALUE" with a valid card name and a value that is not empty.
std::pair<QString, QString> CardAssignment(const QString& option, const QString& text,
                                           const char* valueName) {
    // Only the first '=' separates, so a value may hold more of them: "hall=a=b" gives the name
    // "hall" and the value "a=b".
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? QString() : text.left(equals);
    const QString value = equals < 0 ? QString() : text.mid(equals + 1);
    // Text without '=' and text with nothing after it get the same message. "=host" gets past this
    // test with an empty name, which the name check below then refuses.
    if (equals < 0 || value.isEmpty())
        Fail(QStringLiteral("--%1 needs NAME=%2, not '%3'")
                 .arg(option, QString::fromUtf8(valueName), text));
    if (!IsValidCardName(name))
        Fail(QStringLiteral("--%1: the card name must be 1 to 32 characters a-z, 0-9, '_' and "
                            "'-', not '%2'")
                 .arg(option, name));
    return {name, value};
}

// The result points into config.Cards and is null for an unknown name. Do not keep it across a
// push_back on Cards, which may move the elements.
CardConfig* FindCard(BridgeConfig& config, const QString& name) {
    for (CardConfig& card : config.Cards) {
        if (card.Name == name)
            return &card;
    }
    return nullptr;
}

// The same objects are registered with the parser and later used to ask it for values. A third
// argument makes an option take a value; those without one are plain switches. The descriptions
// stay empty because the help comes from HelpText and not from Qt.
struct Options {
    QCommandLineOption Config{QStringLiteral("config"), QString(), QStringLiteral("file")};
    QCommandLineOption Broker{QStringLiteral("broker"), QString(), QStringLiteral("host")};
    QCommandLineOption BrokerUser{QStringLiteral("broker-user"), QString(), QStringLiteral("name")};
    QCommandLineOption BrokerPasswordFile{QStringLiteral("broker-password-file"), QString(),
                                          QStringLiteral("file")};
    QCommandLineOption CaFile{QStringLiteral("cafile"), QString(), QStringLiteral("file")};
    QCommandLineOption Card{QStringLiteral("card"), QString(), QStringLiteral("card")};
    QCommandLineOption CardUser{QStringLiteral("card-user"), QString(), QStringLiteral("card")};
    QCommandLineOption CardPasswordFile{QStringLiteral("card-password-file"), QString(),
                                        QStringLiteral("card")};
    QCommandLineOption Prefix{QStringLiteral("prefix"), QString(), QStringLiteral("text")};
    QCommandLineOption DiscoveryPrefix{QStringLiteral("discovery-prefix"), QString(),
                                       QStringLiteral("text")};
    QCommandLineOption NoDiscovery{QStringLiteral("no-discovery"), QString()};
    QCommandLineOption Verbose{QStringLiteral("verbose"), QString()};
    QCommandLineOption CheckOnly{QStringLiteral("check"), QString()};
    QCommandLineOption Help{QStringList{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption Version{QStringLiteral("version"), QString()};
};

class CommandLineReader {
public:
    explicit CommandLineReader(const QStringList& arguments) {
        // Without this mode Qt would read "-verbose" as a cluster of the one-letter options v, e,
        // r and so on. With it, one dash works like two.
        FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        FParser.addOptions({FOptions.Config, FOptions.Broker, FOptions.BrokerUser,
                            FOptions.BrokerPasswordFile, FOptions.CaFile, FOptions.Card,
                            FOptions.CardUser, FOptions.CardPasswordFile, FOptions.Prefix,
                            FOptions.DiscoveryPrefix, FOptions.NoDiscovery, FOptions.Verbose,
                            FOptions.CheckOnly, FOptions.Help, FOptions.Version});
        // parse() only reports failure, whereas process() would print a message and end the
        // program itself. The result is kept so that Read() can turn it into an Exception.
        FParsed = FParser.parse(arguments);
    }

    ParsedBridgeCommandLine Read() {
        // Help and version come before the other checks, so "--help extra" still shows the help,
        // and help wins when both are given. An unknown option makes the parse fail, and then its
        // error is reported even next to --help.
        if (FParsed && FParser.isSet(FOptions.Help))
            return BridgeHelpRequest{};
        if (FParsed && FParser.isSet(FOptions.Version))
            return BridgeVersionRequest{};
        if (!FParsed)
            Fail(FParser.errorText());
        if (!FParser.positionalArguments().isEmpty())
            Fail(QStringLiteral("unexpected argument '%1'")
                     .arg(FParser.positionalArguments().first()));
        // For a repeated option value() returns just the last one, so an earlier value would be
        // lost without a word. The three card options are left out since they may repeat;
        // ApplyCards looks for duplicates among them by card name.
        for (const QCommandLineOption* option :
             {&FOptions.Config, &FOptions.Broker, &FOptions.BrokerUser,
              &FOptions.BrokerPasswordFile, &FOptions.CaFile, &FOptions.Prefix,
              &FOptions.DiscoveryPrefix}) {
            if (FParser.values(*option).size() > 1)
                Fail(QStringLiteral("--%1 is given more than once").arg(option->names().first()));
        }

        // The order makes the precedence: the file fills the configuration first, then the options
        // overwrite single fields. Check has to see the merged result, because a host missing from
        // a [card NAME] section may come from --card.
        BridgeConfig config;
        if (FParser.isSet(FOptions.Config))
            ReadConfigFile(FParser.value(FOptions.Config), config);
        ApplyBroker(config);
        ApplyCards(config);
        // This is set whether or not the option is given, so the command line alone decides it.
        config.Verbose = FParser.isSet(FOptions.Verbose);
        Check(config);
        // The check-only outcome carries the same finished configuration in a variant type of its
        // own, so the caller can tell it from a normal start.
        if (FParser.isSet(FOptions.CheckOnly))
            return BridgeCheckRequest{config};
        return config;
    }

private:
    // A field is touched only when its option is given; otherwise the file's value or the default
    // stays. The values from the command line go through the same prefix rule as those in the
    // file, but file names are stored as typed and not resolved against the configuration file's
    // folder.
    void ApplyBroker(BridgeConfig& config) {
        BrokerConfig& broker = config.Broker;
        if (FParser.isSet(FOptions.Broker)) {
            const QString text = FParser.value(FOptions.Broker);
            const std::optional<HostAndPort> hostAndPort = ParseHostAndPort(text);
            if (!hostAndPort)
                Fail(QStringLiteral("--broker needs HOST or HOST:PORT (port 1 to 65535), not "
                                    "'%1'")
                         .arg(text));
            broker.Host = hostAndPort->Host;
            // An address without a port keeps the port already there. With "port = 1884" in the
            // file, "--broker other" leads to other:1884. If neither gives one, the port is still
            // 0 here and Check fills it in.
            if (hostAndPort->Port)
                broker.Port = *hostAndPort->Port;
        }
        if (FParser.isSet(FOptions.BrokerUser))
            broker.User = NotEmpty(FOptions.BrokerUser);
        if (FParser.isSet(FOptions.BrokerPasswordFile))
            broker.PasswordFile = NotEmpty(FOptions.BrokerPasswordFile);
        if (FParser.isSet(FOptions.CaFile))
            broker.CaFile = NotEmpty(FOptions.CaFile);
        if (FParser.isSet(FOptions.Prefix)) {
            config.Prefix = FParser.value(FOptions.Prefix);
            if (!IsValidTopicPrefix(config.Prefix))
                Fail(QStringLiteral("--prefix must be a topic without '+', '#' or a '/' at "
                                    "either end, not '%1'")
                         .arg(config.Prefix));
        }
        // Naming a discovery prefix also switches discovery on, even over "discovery = no" in the
        // file. That is why it cannot be combined with --no-discovery, which would undo it a few
        // lines below.
        if (FParser.isSet(FOptions.DiscoveryPrefix)) {
            if (FParser.isSet(FOptions.NoDiscovery))
                Fail(QStringLiteral("--discovery-prefix and --no-discovery exclude each other"));
            config.DiscoveryPrefix = FParser.value(FOptions.DiscoveryPrefix);
            if (!IsValidTopicPrefix(config.DiscoveryPrefix))
                Fail(QStringLiteral("--discovery-prefix must be a topic without '+', '#' or a "
                                    "'/' at either end, not '%1'")
                         .arg(config.DiscoveryPrefix));
            config.Discovery = true;
        }
        if (FParser.isSet(FOptions.NoDiscovery))
            config.Discovery = false;
    }

    void ApplyCards(BridgeConfig& config) {
        // This holds just the names given by --card. A name that is already in the file is no
        // duplicate but an override, so looking in config.Cards would refuse too much.
        QStringList givenHere;
        for (const QString& text : FParser.values(FOptions.Card)) {
            const auto [name, address] = CardAssignment(QStringLiteral("card"), text, "HOST");
            if (givenHere.contains(name))
                Fail(QStringLiteral("--card %1 is given more than once").arg(name));
            givenHere.append(name);
            const std::optional<HostAndPort> hostAndPort = ParseHostAndPort(address);
            if (!hostAndPort)
                Fail(QStringLiteral("--card needs NAME=HOST or NAME=HOST:PORT (port 1 to 65535), "
                                    "not '%1'")
                         .arg(text));
            // A card from the file is changed in place and keeps its user, relays, covers and
            // other settings; only the host and perhaps the port are replaced. An unknown name
            // becomes a new card with the defaults of CardConfig.
            CardConfig* card = FindCard(config, name);
            if (!card) {
                config.Cards.push_back(CardConfig{});
                // The pointer is taken after the push_back, since it has to refer to the element
                // now stored in the list.
                card = &config.Cards.back();
                card->Name = name;
            }
            card->Host = hostAndPort->Host;
            if (hostAndPort->Port)
                card->Port = *hostAndPort->Port;
        }
        ApplyCardValues(config, FOptions.CardUser, "USER", &CardConfig::User);
        ApplyCardValues(config, FOptions.CardPasswordFile, "FILE", &CardConfig::PasswordFile);
    }

    // The pointer to member selects the field to write, so user and password file share the same
    // parsing, duplicate check and lookup. Unlike --card, these options never create a card: an
    // unknown name is a mistake.
    void ApplyCardValues(BridgeConfig& config, const QCommandLineOption& option,
                         const char* valueName, QString CardConfig::*field) {
        const QString optionName = option.names().first();
        QStringList givenHere;
        for (const QString& text : FParser.values(option)) {
            const auto [name, value] = CardAssignment(optionName, text, valueName);
            if (givenHere.contains(name))
                Fail(QStringLiteral("--%1 %2 is given more than once").arg(optionName, name));
            givenHere.append(name);
            CardConfig* card = FindCard(config, name);
            if (!card)
                Fail(QStringLiteral("--%1: there is no card '%2' (give it with --card or a "
                                    "[card %2] section)")
                         .arg(optionName, name));
            card->*field = value;
        }
    }

    // The parser accepts "--cafile=" as an option with an empty value. Stored as it is, that would
    // silently clear the file's setting, and an empty CaFile means the port default for a
    // connection without TLS.
    QString NotEmpty(const QCommandLineOption& option) {
        const QString value = FParser.value(option);
        if (value.isEmpty())
            Fail(QStringLiteral("--%1 needs a value").arg(option.names().first()));
        return value;
    }

    // Expects the file and all options to be merged already. It takes the configuration by
    // non-const reference because it also settles the broker's port.
    static void Check(BridgeConfig& config) {
        if (config.Cards.empty())
            Fail(QStringLiteral("no card given: use --card NAME=HOST or a [card NAME] section "
                                "in the configuration file"));
        for (const CardConfig& card : config.Cards) {
            if (card.Host.isEmpty())
                Fail(QStringLiteral("card %1 has no host").arg(card.Name));
            // Only this direction is a mistake: a user without a password file is accepted, for
            // the cards and for the broker below.
            if (!card.PasswordFile.isEmpty() && card.User.isEmpty())
                Fail(QStringLiteral("card %1 has a password file but no user").arg(card.Name));
        }
        if (!config.Broker.PasswordFile.isEmpty() && config.Broker.User.isEmpty())
            Fail(QStringLiteral("the broker has a password file but no user"));
        // Port 0 stands for "not given". The default can be chosen only now, since it depends on
        // the CA file, which may come from either source: a cafile in the file together with
        // "--broker host" gets the TLS port.
        if (config.Broker.Port == 0)
            config.Broker.Port =
                config.Broker.CaFile.isEmpty() ? DefaultBrokerPort : DefaultBrokerTlsPort;
    }

    Options FOptions;
    QCommandLineParser FParser;
    bool FParsed = false;
};

} // namespace

// The reader lives for this one call, and the outcome is returned by value.
ParsedBridgeCommandLine ParseBridgeCommandLine(const QStringList& arguments) {
    return CommandLineReader(arguments).Read();
}

QString BridgeHelpText() {
    return QString::fromLatin1(HelpText);
}

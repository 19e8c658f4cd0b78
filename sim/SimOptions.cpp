/*
 * Turns the command line into a ParsedSimOptions, or throws Exception with a message for the user.
 * OptionSet declares the options once, for the help text and the parsing alike. ParseSimOptions()
 * lets Qt split the arguments, answers requests for help or the version, and only then checks the
 * values and copies them over the defaults. Texts meant for the card's frames are reduced to one
 * byte a character on the way.
 */
#include "SimOptions.h"

#include "Exceptions.h"
#include "HostAndPort.h"
#include "PasswordFile.h"
#include "SimulatedCard.h"

#include <QCommandLineParser>

namespace {

// The numbers and defaults quoted here and in the option texts below are plain text; a change to
// RelayCount, MaximumNameLength or a default has to be repeated by hand.
const QString Description =
    QStringLiteral(R"(A simulated VM201 relay card, for trying out and testing clients.

It listens on 127.0.0.1 port 9760 and prints the port it listens on, alone, as
the first line of standard output (useful with --port 0). A client gets the
names of relays 1 to 8 and of the input ('N' frames), then the status ('S').
With --user it first gets 'A' and must send a matching 'U' and 'W'; a mismatch
is answered with 'X' and the card waits for the next attempt. Other frames
before the sign-in are ignored without an answer.

Commands ('mask' bit i is relay i+1):
  O / F / T  switch the masked relays on / off / toggle them
  V          force: the masked relays on, all others off
  E / D      set / clear the timer flags of the masked relays; the flags are
             only reported in the status and never switch a relay
  P          pulse: on now, off after length x unit ('s', 'm', 'h');
             length 0 or another unit changes nothing
  R          status request
O, F, T, V and a new P end a pulse still running on the relay. Each command is
answered with a status frame; a command that changed the relays or the timer
flags sends it to every other signed-in client too, as do the end of a pulse
and an input change. Unknown and too short frames get no answer.

--greeting and --chatter-ms play cards that greet in another way or never fall
quiet, for testing clients. --pulse-sets-timer and --force-keeps-others play
cards that choose otherwise where the protocol leaves the card a choice.

Standard input takes the lines 'input on' and 'input off'.
SIGINT or SIGTERM sends 'C' to every client, closes and exits with 0.
Exit codes: 0 done, 1 cannot listen, 2 wrong command line.)");

int ParseNumber(const QString& option, const QString& text, int minimum, int maximum) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // The whole text must be a decimal number: '12ms', '0x10' and a value too large for an int all
    // leave ok false. Both limits are themselves allowed.
    if (!ok || value < minimum || value > maximum)
        throw Exception(Format("--%s needs a whole number from %d to %d, not '%s'",
                               option.toStdString().c_str(), minimum, maximum,
                               text.toStdString().c_str()));
    return value;
}

// The comparison is exact, so 'Names' is refused.
GreetingShape ParseGreeting(const QString& text) {
    if (text == QLatin1String("names"))
        return GreetingShape::NamesAndStatus;
    if (text == QLatin1String("status"))
        return GreetingShape::StatusOnly;
    if (text == QLatin1String("none"))
        return GreetingShape::Nothing;
    throw Exception(Format("--greeting needs 'names', 'status' or 'none', not '%s'",
                           text.toStdString().c_str()));
}

// The length is counted in UTF-16 units and ToWireBytes() makes one byte of each, so the limit
// holds for the bytes sent as well. The second argument only serves the message.
std::string CheckedName(const QString& name, const char* what) {
    if (name.size() > MaximumNameLength)
        throw Exception(Format("The name of %s is longer than %d characters: '%s'", what,
                               MaximumNameLength, name.toStdString().c_str()));
    return ToWireBytes(name);
}

// Takes '3=Pump' apart: the '=' is at index 1, the number is 3, and 'Pump' goes to index 2 of
// RelayNames. Only the first '=' separates, so '3=a=b' names the relay 'a=b', and '3=' gives it an
// empty name.
void ParseRelayName(const QString& assignment, SimOptions& options) {
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    bool ok = false;
    // Zero or less means that the '=' is missing (-1) or has no number before it (0); ok then
    // stays false and the text is refused below.
    const int number = equals > 0 ? assignment.left(equals).toInt(&ok, 10) : 0;
    if (!ok || number < 1 || number > RelayCount)
        throw Exception(Format("--name needs a relay number from 1 to %d, '=' and the name, "
                               "not '%s'",
                               RelayCount, assignment.toStdString().c_str()));
    // Kept in a variable because CheckedName() takes a pointer to its characters.
    const std::string relay = Format("relay %d", number);
    options.RelayNames[static_cast<size_t>(number - 1)] =
        CheckedName(assignment.mid(equals + 1), relay.c_str());
}

// An option with a third argument, the value's name, expects a value; the others are plain
// switches. A new member must also be listed in AddTo(), or the parser refuses it as unknown.
struct OptionSet {
    QCommandLineOption Listen{QStringLiteral("listen"),
                              QStringLiteral("Address to listen on (default 127.0.0.1)."),
                              QStringLiteral("address")};
    QCommandLineOption Port{QStringLiteral("port"),
                            QStringLiteral("TCP port (default 9760); 0 picks a free one."),
                            QStringLiteral("n")};
    QCommandLineOption User{QStringLiteral("user"),
                            QStringLiteral("Ask clients to sign in with this user name."),
                            QStringLiteral("name")};
    QCommandLineOption PasswordFile{
        QStringLiteral("password-file"),
        QStringLiteral(
            "File holding the password, '-' for the first line of standard input. Only the first "
            "9 characters of name and password count, as clients send no more."),
        QStringLiteral("file")};
    QCommandLineOption Name{
        QStringLiteral("name"),
        QStringLiteral("Name of relay n (1 to 8), up to 16 characters; repeatable."),
        QStringLiteral("n=text")};
    QCommandLineOption InputName{QStringLiteral("input-name"),
                                 QStringLiteral("Name of the input, up to 16 characters."),
                                 QStringLiteral("text")};
    QCommandLineOption Split{QStringLiteral("split"),
                             QStringLiteral("Send each byte in a write of its own.")};
    QCommandLineOption Junk{
        QStringLiteral("junk"),
        QStringLiteral("Send noise bytes (00 FF 03 7E 02 FF) in front of every "
                       "frame; a receiver that follows the frame rules drops them.")};
    QCommandLineOption DropAfter{QStringLiteral("drop-after"),
                                 QStringLiteral("Close a client's connection after n frames."),
                                 QStringLiteral("n")};
    QCommandLineOption DelayMs{QStringLiteral("delay-ms"),
                               QStringLiteral("Hold every frame back for n milliseconds."),
                               QStringLiteral("n")};
    QCommandLineOption Greeting{
        QStringLiteral("greeting"),
        QStringLiteral("What a client gets once it may talk to the card: 'names' (the names, "
                       "then the status; the default), 'status' (the status alone) or 'none'."),
        QStringLiteral("shape")};
    QCommandLineOption ChatterMs{
        QStringLiteral("chatter-ms"),
        QStringLiteral("Send every signed-in client an unasked status every n milliseconds."),
        QStringLiteral("n")};
    QCommandLineOption PulseSetsTimer{
        QStringLiteral("pulse-sets-timer"),
        QStringLiteral("A pulse sets its relay's timer flag until the pulse ends (run out, or "
                       "replaced by another command on the relay).")};
    QCommandLineOption ForceKeepsOthers{
        QStringLiteral("force-keeps-others"),
        QStringLiteral("A force ('V') switches the masked relays on and leaves the others as "
                       "they are, rather than switching them off.")};
    QCommandLineOption Verbose{QStringLiteral("verbose"),
                               QStringLiteral("Log every frame in and out to standard error (the "
                                              "password's bytes masked).")};
    // Declared like any other option, so the parser neither prints nor exits by itself and
    // ParseSimOptions() can report the request to its caller.
    QCommandLineOption Help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help.")};
    QCommandLineOption Version{QStringLiteral("version"), QStringLiteral("Show the version.")};

    void AddTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(Description);
        // A single dash works like two: '-port 0' means '--port 0' and is not read as the separate
        // letters p, o, r and t.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({Listen, Port, User, PasswordFile, Name, InputName, Split, Junk,
                           DropAfter, DelayMs, Greeting, ChatterMs, PulseSetsTimer,
                           ForceKeepsOthers, Verbose, Help, Version});
    }
};

} // namespace

// Keeps the low byte of each UTF-16 unit, with no code page: U+00FC becomes 0xFC and U+20AC
// becomes 0xAC. The result has as many bytes as the text has units, which CheckedName() relies on.
std::string ToWireBytes(const QString& text) {
    std::string bytes;
    for (QChar character : text)
        bytes += static_cast<char>(character.unicode() & 0xFF);
    return bytes;
}

QString SimHelpText() {
    QCommandLineParser parser;
    OptionSet().AddTo(parser);
    return parser.helpText();
}

ParsedSimOptions ParseSimOptions(const QStringList& arguments, const PasswordWarning& warn) {
    QCommandLineParser parser;
    const OptionSet set;
    set.AddTo(parser);
    // parse() reports errors by returning false, where process() would end the program. It takes
    // the first argument for the program's name and skips it, so the list must include that name.
    if (!parser.parse(arguments))
        throw Exception(parser.errorText().toStdString());
    // This also catches a value given to a switch: in '--split 5' the 5 is left over as an
    // argument of its own.
    if (!parser.positionalArguments().isEmpty())
        throw Exception(Format("Unexpected argument '%s'",
                               parser.positionalArguments().first().toStdString().c_str()));

    ParsedSimOptions parsed;
    // Both requests return before any value is checked, so '--help --port x' still shows the help,
    // and help wins over the version. Unknown options and stray arguments have been refused by
    // now.
    if (parser.isSet(set.Help)) {
        parsed.Action = SimAction::ShowHelp;
        return parsed;
    }
    if (parser.isSet(set.Version)) {
        parsed.Action = SimAction::ShowVersion;
        return parsed;
    }

    SimOptions& options = parsed.Options;
    if (parser.isSet(set.Listen)) {
        const QString address = parser.value(set.Listen);
        const std::optional<QString> host = ParseHost(address);
        // The order matters, as host may be read only when it holds something. setAddress() looks
        // up no names; it accepts only the text of an IP address.
        if (!host || !options.ListenAddress.setAddress(*host))
            throw Exception(
                Format("--listen needs an IP address, not '%s'", address.toStdString().c_str()));
    }
    if (parser.isSet(set.Port)) {
        const QString text = parser.value(set.Port);
        // The literal 0 becomes an optional that holds zero, so the test below, which asks only
        // whether there is a value, lets it through. Anything PortNumber() returns has to fit 16
        // bits, since the cast would turn 65536 into 0.
        const std::optional<int> port = text == QLatin1String("0") ? 0 : PortNumber(text);
        if (!port)
            throw Exception(Format("--port needs a whole number from 0 to 65535, not '%s'",
                                   text.toStdString().c_str()));
        options.Port = static_cast<quint16>(*port);
    }
    // Names are applied in the order given, so a later one for the same relay replaces the
    // earlier. For the options read with value(), the last occurrence counts.
    for (const QString& assignment : parser.values(set.Name))
        ParseRelayName(assignment, options);
    if (parser.isSet(set.InputName))
        options.InputName = CheckedName(parser.value(set.InputName), "the input");

    // The two differ when exactly one is given; both or neither is fine.
    if (parser.isSet(set.User) != parser.isSet(set.PasswordFile))
        throw Exception("--user and --password-file go together");
    if (parser.isSet(set.User)) {
        const QString user = parser.value(set.User);
        if (user.isEmpty())
            throw Exception("The user name is empty");
        // The waiting time starts here, not at program start. Only the first line may be taken
        // from standard input, because the lines after it are console commands.
        const QString password =
            ReadPasswordFile(parser.value(set.PasswordFile), QDeadlineTimer(PasswordWait), warn,
                             StandardInputPart::FirstLine);
        // Both are cut to nine bytes, so 'administrator' is stored as 'administr', the same as
        // what a client sends for it.
        options.SignIn = Credentials{ToCredentialField(user), ToCredentialField(password)};
    }

    // A missing switch gives false, which is also the default, so switches are copied without a
    // test.
    options.Faults.Split = parser.isSet(set.Split);
    options.Faults.Junk = parser.isSet(set.Junk);
    // Options with a number are read only when given: value() would otherwise return an empty
    // text, which ParseNumber() refuses. Zero is allowed and closes each connection as soon as its
    // session starts; the default of -1, for never, cannot be typed.
    if (parser.isSet(set.DropAfter))
        options.Faults.DropAfter =
            ParseNumber(QStringLiteral("drop-after"), parser.value(set.DropAfter), 0, 1000000);
    // The upper limit of 600000 ms is ten minutes.
    if (parser.isSet(set.DelayMs))
        options.Faults.DelayMs =
            ParseNumber(QStringLiteral("delay-ms"), parser.value(set.DelayMs), 0, 600000);
    if (parser.isSet(set.Greeting))
        options.Faults.Greeting = ParseGreeting(parser.value(set.Greeting));
    // Starts at 1 because 0 is the stored value for no chatter; leaving the option out is the way
    // to get that.
    if (parser.isSet(set.ChatterMs))
        options.Faults.ChatterMs =
            ParseNumber(QStringLiteral("chatter-ms"), parser.value(set.ChatterMs), 1, 600000);
    options.Choices.PulseSetsTimer = parser.isSet(set.PulseSetsTimer);
    options.Choices.ForceKeepsOthers = parser.isSet(set.ForceKeepsOthers);
    options.Verbose = parser.isSet(set.Verbose);
    return parsed;
}

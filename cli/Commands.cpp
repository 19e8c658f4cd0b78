/*
 * Holds one constant table that ties each command to its name on the command line, the arguments
 * it takes, the card action it sends and its help texts, and answers lookups in it. CommandNamed
 * goes from a typed word to a Command, InfoOf from a Command back to its entry, and AllCommands
 * hands out the whole table, as for the command list in the help. The table is built at compile
 * time and never changes, so spans and references into it stay valid for the whole run.
 */
#include "Commands.h"

#include <array>

namespace {

using CardAction = TVM201Command::Action;

// The order of the entries is the order of the list in the program's help. The array size has to
// match them: an entry too many does not compile, one too few leaves a last entry with null texts,
// which ProgramHelp would dereference. AllOff takes no arguments and still has a card action, so
// Arguments does not tell whether relay frames are sent.
constexpr std::array<CommandInfo, 11> CommandTable{{
    {Command::Status, "status", CommandArguments::None, std::nullopt, "",
     "print the state of the relays and the input",
     "Prints the names and states of the eight relays and the input, as the card reports\n"
     "them in answer to a status request.\n"},
    {Command::On, "on", CommandArguments::Relays, CardAction::SwitchOn, "N...", "switch relays on",
     "Switches the relays numbered N (1 to 8) on, one frame per relay in the order given,\n"
     "then prints the card's state.\n"},
    {Command::Off, "off", CommandArguments::Relays, CardAction::SwitchOff, "N...",
     "switch relays off",
     "Switches the relays numbered N (1 to 8) off, one frame per relay in the order given,\n"
     "then prints the card's state.\n"},
    {Command::Toggle, "toggle", CommandArguments::Relays, CardAction::Toggle, "N...",
     "toggle relays",
     "Toggles the relays numbered N (1 to 8), one frame per relay in the order given,\n"
     "then prints the card's state.\n"},
    {Command::Force, "force", CommandArguments::Relays, CardAction::Force, "N...",
     "send the card's force command for relays",
     "Sends the card's force command ('V') for the relays numbered N (1 to 8), one frame\n"
     "per relay in the order given, then prints the card's state. Forcing switches the\n"
     "relays given on; what it does to the others is up to the card.\n"},
    {Command::TimerOn, "timer-on", CommandArguments::Relays, CardAction::EnableTimer, "N...",
     "enable relay timers",
     "Enables the timers of the relays numbered N (1 to 8), one frame per relay in the\n"
     "order given, then prints the card's state.\n"},
    {Command::TimerOff, "timer-off", CommandArguments::Relays, CardAction::DisableTimer, "N...",
     "disable relay timers",
     "Disables the timers of the relays numbered N (1 to 8), one frame per relay in the\n"
     "order given, then prints the card's state.\n"},
    {Command::Pulse, "pulse", CommandArguments::RelayAndLength, CardAction::Pulse,
     "N LENGTH[s|m|h]", "switch a relay on for a while",
     "Switches relay N (1 to 8) on for LENGTH seconds (s, the default), minutes (m) or\n"
     "hours (h), the unit in either case; LENGTH is 1 to 255. The card switches the relay\n"
     "off again by itself; whether it flags the relay's timer meanwhile is up to the card.\n"
     "Then prints the card's state.\n"},
    {Command::AllOff, "all-off", CommandArguments::None, CardAction::SwitchOff, "",
     "switch all eight relays off",
     "Switches relays 1 to 8 off, one frame per relay, then prints the card's state.\n"},
    {Command::Watch, "watch", CommandArguments::None, std::nullopt, "",
     "print every change of the relays and the input",
     "Prints the card's state, then stays connected and prints one line each time the\n"
     "card reports a different state of the relays, their timers or the input, as it\n"
     "arrives. Runs until interrupted (Ctrl+C, SIGTERM: exit status 0) or until the card\n"
     "closes the connection (exit status 3). --timeout applies until the first state.\n"
     "\n"
     "With --reconnect it stays running when the card goes away (a restart, a network\n"
     "failure) or is not there yet: it prints \"disconnected: REASON\" once, tries again\n"
     "after half a second, then ever less often up to every 30 seconds (back to half a\n"
     "second only after a connection that lasted a minute), and prints\n"
     "\"connected: \" and the card's state when the card is back. Only Ctrl+C or SIGTERM\n"
     "end it (exit status 0), or a refused sign-in (4); --timeout then bounds only the\n"
     "wait for a password file. With --json those lines are\n"
     "{\"event\":\"disconnected\",\"reason\":\"...\"} and the state object with\n"
     "\"event\":\"connected\" added.\n"},
    {Command::Decode, "decode", CommandArguments::None, std::nullopt, "",
     "print the frames found in raw bytes from standard input",
     "Reads raw bytes from standard input until its end, cuts them into frames as the\n"
     "program does when it receives them, and prints every valid frame as hexadecimal\n"
     "bytes, one frame per line. Bytes that form no valid frame are skipped. Makes no\n"
     "connection; connection options are ignored.\n"},
}};

} // namespace

// The span refers to the table itself, so nothing is copied and the caller has nothing to keep
// alive.
std::span<const CommandInfo> AllCommands() {
    return CommandTable;
}

// A value without an entry gets the first one, Status, so the reference is valid in every case. A
// new enumerator therefore needs its own entry, or its help would show the text of status.
const CommandInfo& InfoOf(Command command) {
    for (const CommandInfo& info : CommandTable)
        if (info.Id == command)
            return info;
    return CommandTable.front();
}

// Compares the whole word, case included: "timer-on" gives Command::TimerOn, while "Timer-On" and
// "timer" give nothing. "help" has no entry and gives nothing either.
std::optional<Command> CommandNamed(const QString& name) {
    for (const CommandInfo& info : CommandTable)
        if (name == QLatin1String(info.Name))
            return info.Id;
    return std::nullopt;
}

// CommandHelp goes by this too: a command without a connection gets neither options nor exit
// statuses in its help.
bool NeedsConnection(Command command) {
    return command != Command::Decode;
}

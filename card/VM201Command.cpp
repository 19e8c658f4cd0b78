/*
 * Converts relay commands to card frames and back, and works out which relay and timer bits a
 * command leads to. ActionLetters ties each action to its letter in both directions. AppliedTo
 * gives the expected bits, LeftToCard the bits that may differ from them, and MayReport combines
 * the two to judge a reported status. All of it is computed from the command's own fields and the
 * arguments, so calls may come in any order.
 */
#include "VM201Command.h"

#include "CardVocabulary.h"

#include <utility>

namespace {

using Action = TVM201Command::Action;

// Every action needs a row here: one without would go out under Letter's fallback, as a status
// request, and FromFrame would not recognise its letter.
constexpr std::pair<Action, uint8_t> ActionLetters[]{
    {Action::SwitchOn, CommandSwitchOn},
    {Action::SwitchOff, CommandSwitchOff},
    {Action::Toggle, CommandToggle},
    {Action::Force, CommandForce},
    {Action::EnableTimer, CommandEnableTimer},
    {Action::DisableTimer, CommandDisableTimer},
    {Action::Pulse, CommandPulse},
    {Action::RequestStatus, CommandRequestStatus},
};

std::optional<Action> ActionOfLetter(uint8_t letter) {
    for (const auto& [action, actionLetter] : ActionLetters)
        if (actionLetter == letter)
            return action;
    return std::nullopt;
}

// "relay 3", "relays 1 2", "all relays".
std::string RelaysText(uint8_t mask) {
    // Tested before the loop, which would otherwise list every relay by number. A mask of 0x05
    // goes through the loop and gives "relays 1 3".
    if (mask == AllRelays)
        return "all relays";
    std::string numbers;
    int count = 0;
    for (int index = 0; index < RelayCount; ++index) {
        if ((mask & (1u << index)) == 0)
            continue;
        numbers += " " + std::to_string(index + 1);
        ++count;
    }
    if (count == 0)
        return "no relay";
    return (count == 1 ? "relay" : "relays") + numbers;
}

} // namespace

uint8_t TVM201Command::Letter() const {
    for (const auto& [action, letter] : ActionLetters)
        if (action == What)
            return letter;
    return CommandRequestStatus;
}

TVM201Packet TVM201Command::Frame() const {
    switch (What) {
    case Action::RequestStatus:
        return MakeFrame(Letter());
    case Action::Pulse:
        // Only the low byte of the length travels: 300 goes out as 44, and 256 as 0, which starts
        // no pulse.
        return MakeFrame(
            Letter(), {Mask, static_cast<uint8_t>(PulseLength & 0xFF), PulseUnitLetter(PulseUnit)});
    default:
        return MakeFrame(Letter(), {Mask});
    }
}

std::optional<TVM201Command> TVM201Command::FromFrame(const TVM201Packet& frame) {
    const std::optional<Action> action = ActionOfLetter(frame.Command());
    // The action is checked first because CommandDataLength's result is dereferenced unchecked: it
    // must have a length for every letter in ActionLetters. Data beyond that length is ignored.
    if (!action || frame.Size() - FrameOverhead < *CommandDataLength(frame.Command()))
        return std::nullopt;
    TVM201Command command;
    command.What = *action;
    // A status request has no data to read, so Mask keeps its default of 0.
    if (command.What == Action::RequestStatus)
        return command;
    command.Mask = frame.GetData(0);
    if (command.What == Action::Pulse) {
        const std::optional<TVM201PulseUnit> unit = PulseUnitOfLetter(frame.GetData(2));
        command.PulseLength = unit ? frame.GetData(1) : 0;
        command.PulseUnit = unit.value_or(TVM201PulseUnit::puSeconds);
    }
    return command;
}

TRelayBits TVM201Command::AppliedTo(const TRelayBits& before) const {
    // The complement is computed as an int, so it is cut back to eight bits: mask 0x05 gives 0xFA.
    const auto cleared = static_cast<uint8_t>(~Mask);
    TRelayBits after = before;
    switch (What) {
    case Action::SwitchOn:
        after.On |= Mask;
        break;
    case Action::SwitchOff:
        after.On &= cleared;
        break;
    case Action::Toggle:
        after.On ^= Mask;
        break;
    case Action::Force:
        // An assignment, unlike the other cases: with relays 0x0C on, a force of 0x03 leaves 0x03.
        after.On = Mask;
        break;
    case Action::EnableTimer:
        after.Timers |= Mask;
        break;
    case Action::DisableTimer:
        after.Timers &= cleared;
        break;
    case Action::Pulse:
        // The frame carries the length's low byte.
        if ((PulseLength & 0xFF) != 0)
            after.On |= Mask;
        break;
    case Action::RequestStatus:
        break;
    }
    return after;
}

TRelayBits TVM201Command::LeftToCard() const {
    switch (What) {
    case Action::SwitchOn:
    case Action::SwitchOff:
    case Action::Toggle:
        return {0, Mask};
    case Action::Force:
        return {static_cast<uint8_t>(~Mask), AllRelays};
    case Action::Pulse:
        // The same low-byte test as in AppliedTo, so that both treat a length of 256 as no pulse.
        if ((PulseLength & 0xFF) == 0)
            return {Mask, Mask};
        return {0, Mask};
    case Action::EnableTimer:
    case Action::DisableTimer:
    case Action::RequestStatus:
        break;
    }
    return {};
}

bool TVM201Command::MayReport(const TRelayBits& before, const TRelayBits& reported) const {
    const TRelayBits decided = AppliedTo(before);
    const TRelayBits free = LeftToCard();
    // XOR marks the bits that differ, and the mask drops those the card may choose. For a force of
    // 0x01 on relays 0x02, the decided bits are 0x01 and the free ones 0xFE: a report of 0x03
    // passes, while 0x02 fails because bit 0 is off.
    return ((decided.On ^ reported.On) & ~free.On) == 0 &&
           ((decided.Timers ^ reported.Timers) & ~free.Timers) == 0;
}

std::string TVM201Command::Describe() const {
    const std::string relays = RelaysText(Mask);
    switch (What) {
    case Action::SwitchOn:
        return relays + " on";
    case Action::SwitchOff:
        return relays + " off";
    case Action::Toggle:
        return relays + " toggle";
    case Action::Force:
        return "force " + relays;
    case Action::EnableTimer:
        return relays + " timer on";
    case Action::DisableTimer:
        return relays + " timer off";
    case Action::Pulse:
        return relays + " pulse " + std::to_string(PulseLength) +
               static_cast<char>(PulseUnitLetter(PulseUnit));
    case Action::RequestStatus:
        break;
    }
    return "status request";
}

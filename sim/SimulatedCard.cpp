/*
 * Keeps the state of a simulated relay card in bytes with one bit per relay, and carries out
 * commands on it. A received frame is decoded first and then takes the same path as a ready-made
 * command. The outcome tells the caller whether to answer, whether relay or timer bits moved, and
 * which pulses to time. No clock runs here, so an elapsed pulse has to be reported through
 * EndPulse.
 */
#include "SimulatedCard.h"

#include "Exceptions.h"

namespace {

constexpr std::chrono::milliseconds PulseUnitLength(TVM201PulseUnit unit) {
    using namespace std::chrono;
    switch (unit) {
    case TVM201PulseUnit::puMinutes:
        return minutes(1);
    case TVM201PulseUnit::puHours:
        return hours(1);
    case TVM201PulseUnit::puSeconds:
        break;
    }
    // Seconds arrive here by the break above, as would a value outside the enumeration.
    return seconds(1);
}

void CheckName(const std::string& name) {
    if (static_cast<int>(name.size()) > MaximumNameLength)
        throw Exception(
            Format("The name '%s' is longer than %d characters", name.c_str(), MaximumNameLength));
    if (name.find('\0') != std::string::npos)
        throw Exception("A name may not hold a zero byte");
}

} // namespace

SimulatedCard::SimulatedCard(const CardChoices& choices) : FChoices(choices), FInputName("Input") {
    for (int index = 0; index < RelayCount; ++index)
        FRelayNames[static_cast<size_t>(index)] = Format("Relay %d", index + 1);
}

bool SimulatedCard::SetInput(bool on) {
    const bool changed = FInputOn != on;
    FInputOn = on;
    return changed;
}

const std::string& SimulatedCard::RelayName(int index) const {
    return FRelayNames.at(static_cast<size_t>(index));
}

void SimulatedCard::SetRelayName(int index, const std::string& name) {
    // The check comes before the assignment, so a refused name leaves the old one in place.
    CheckName(name);
    FRelayNames.at(static_cast<size_t>(index)) = name;
}

void SimulatedCard::SetInputName(const std::string& name) {
    CheckName(name);
    FInputName = name;
}

CommandOutcome SimulatedCard::Execute(const TVM201Packet& frame) {
    const std::optional<TVM201Command> command = TVM201Command::FromFrame(frame);
    if (!command)
        return {};
    return Execute(*command);
}

CommandOutcome SimulatedCard::Execute(const TVM201Command& command) {
    using Action = TVM201Command::Action;
    CommandOutcome outcome;
    outcome.Answered = true;

    const TRelayBits before{FRelaysOn, FTimers};
    TRelayBits after = command.AppliedTo(before);
    const uint8_t mask = command.Mask;
    const auto unmasked = static_cast<uint8_t>(~mask);
    // With relays 0x05 on and mask 0x02 this gives 0x07.
    if (command.What == Action::Force && FChoices.ForceKeepsOthers)
        after.On = before.On | mask;

    // A switched relay's pulse is over; a new pulse is timed from now.
    const uint8_t pulsingBefore = FPulsing;
    uint8_t pulsesStarted = 0;
    switch (command.What) {
    case Action::SwitchOn:
    case Action::SwitchOff:
    case Action::Toggle:
        FPulsing &= unmasked;
        break;
    case Action::Force:
        // A plain force sets the relays outside the mask too, so their pulses end as well.
        FPulsing = FChoices.ForceKeepsOthers ? FPulsing & unmasked : 0;
        break;
    case Action::Pulse: {
        // Masking keeps the length within 0 to 255 units: 2 with puMinutes gives 120000 ms. A
        // length of 0 leaves before FPulsing is touched, so a pulse already running goes on.
        const auto length = (command.PulseLength & 0xFF) * PulseUnitLength(command.PulseUnit);
        if (length.count() == 0)
            break;
        for (int index = 0; index < RelayCount; ++index) {
            if ((mask & (1u << index)) != 0)
                outcome.PulsesStarted.push_back({index, length});
        }
        // The bit cannot tell a running pulse from its replacement. The caller must stop timing
        // the old one, or its EndPulse would cut the new one short.
        FPulsing |= mask;
        pulsesStarted = mask;
        break;
    }
    case Action::EnableTimer:
    case Action::DisableTimer:
    case Action::RequestStatus:
        break;
    }
    if (FChoices.PulseSetsTimer) {
        // With pulses 0x03 running, switching off mask 0x01 leaves 0x02, so 0x01 has ended and
        // only that timer flag is cleared.
        const auto pulsesEnded = static_cast<uint8_t>(pulsingBefore & ~FPulsing);
        after.Timers = static_cast<uint8_t>((after.Timers & ~pulsesEnded) | pulsesStarted);
    }
    FRelaysOn = after.On;
    FTimers = after.Timers;
    // Pulses are not compared: restarting one on a relay that is already on can report no change
    // while PulsesStarted is filled.
    outcome.StateChanged = after != before;
    return outcome;
}

bool SimulatedCard::EndPulse(int relayIndex) {
    const auto bit = static_cast<uint8_t>(1u << relayIndex);
    // A run-out that comes after another command took the relay over finds the bit clear and
    // changes nothing.
    if ((FPulsing & bit) == 0)
        return false;
    const TRelayBits before{FRelaysOn, FTimers};
    FPulsing &= static_cast<uint8_t>(~bit);
    FRelaysOn &= static_cast<uint8_t>(~bit);
    if (FChoices.PulseSetsTimer)
        FTimers &= static_cast<uint8_t>(~bit);
    return TRelayBits{FRelaysOn, FTimers} != before;
}

TVM201Packet SimulatedCard::StatusFrame() const {
    return MakeFrame(ReplyStatus, {FRelaysOn, FTimers, static_cast<uint8_t>(FInputOn ? 1 : 0)});
}

TVM201Packet SimulatedCard::NameFrame(int number) const {
    // Relay numbers count from 1, indexes from 0; a number that fits neither a relay nor the input
    // makes at() throw.
    const std::string& name = number == InputNameNumber ? FInputName : RelayName(number - 1);
    std::vector<uint8_t> data;
    data.reserve(name.size() + 1);
    data.push_back(static_cast<uint8_t>(number));
    for (char byte : name)
        data.push_back(static_cast<uint8_t>(byte));
    return MakeFrame(ReplyName, data);
}

std::vector<TVM201Packet> SimulatedCard::Greeting() const {
    std::vector<TVM201Packet> frames;
    for (int number = 1; number <= InputNameNumber; ++number)
        frames.push_back(NameFrame(number));
    frames.push_back(StatusFrame());
    return frames;
}

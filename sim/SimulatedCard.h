#pragma once

#include "CardChoices.h"
#include "CardVocabulary.h"
#include "Packet.h"
#include "VM201Command.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A name frame carries its number and the name between the head and the checksum; the
// 22-byte frame limit leaves 16 bytes for the name.
constexpr int MaximumNameLength = MaximumFrameSize - FrameOverhead - 1;

// A pulse the card has just started: the caller runs the clock and calls EndPulse.
struct PulseStart {
    int RelayIndex = 0;
    std::chrono::milliseconds Length{0};
};

struct CommandOutcome {
    // A command of the card: answered with a status frame. Unknown codes and frames too short
    // for their command are not answered.
    bool Answered = false;
    // The relay or timer bits differ from before the command.
    bool StateChanged = false;
    std::vector<PulseStart> PulsesStarted;
};

// The card's relays and its input, and what each command does to them. No I/O and no
// clock, so every rule can be checked on its own:
//   'O' on, 'F' off, 'T' toggle the masked relays;
//   'V' forces the relays to exactly the mask: masked relays on, all others off (with
//   ForceKeepsOthers: the masked relays on, the others as they were);
//   'E' / 'D' set / clear the timer flags of the masked relays; the flags are only reported
//   and never switch a relay;
//   'P' switches the masked relays on for length x unit ('s', 'm', 'h'); a length of 0 or an
//   unknown unit changes nothing (with PulseSetsTimer it flags the relays' timers while the
//   pulse runs);
//   'R' changes nothing.
// Any command that sets a relay ('O', 'F', 'T', 'V' or a new 'P') replaces a pulse still
// running on it: the last command wins.
class SimulatedCard {
public:
    explicit SimulatedCard(const CardChoices& choices = {});

    uint8_t RelaysOn() const { return FRelaysOn; }
    uint8_t Timers() const { return FTimers; }
    // Relays whose pulse is still running.
    uint8_t Pulsing() const { return FPulsing; }
    bool InputOn() const { return FInputOn; }
    // Returns whether the input changed.
    bool SetInput(bool on);

    // Names are bytes as they go on the wire; at most MaximumNameLength, no zero byte
    // (a zero byte ends a name early). Throws Exception otherwise.
    const std::string& RelayName(int index) const;
    void SetRelayName(int index, const std::string& name);
    const std::string& InputName() const { return FInputName; }
    void SetInputName(const std::string& name);

    // A client's frame: carried out if it holds a command (see TVM201Command::FromFrame).
    CommandOutcome Execute(const TVM201Packet& frame);
    CommandOutcome Execute(const TVM201Command& command);
    // The pulse of this relay has run out: switches it off if the pulse still runs (and clears
    // its timer flag with PulseSetsTimer). Returns whether the relay or its flag changed.
    bool EndPulse(int relayIndex);

    // 'S': relay on-bits, timer bits, input 0 or 1.
    TVM201Packet StatusFrame() const;
    // 'N': number 1 to 8 for a relay, 9 for the input, then the name bytes.
    TVM201Packet NameFrame(int number) const;
    // What a client gets once it may talk to the card: every name, then the status.
    std::vector<TVM201Packet> Greeting() const;

private:
    CardChoices FChoices;
    uint8_t FRelaysOn = 0;
    uint8_t FTimers = 0;
    uint8_t FPulsing = 0;
    bool FInputOn = false;
    std::array<std::string, RelayCount> FRelayNames;
    std::string FInputName;
};

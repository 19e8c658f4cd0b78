#pragma once

#include "Packet.h"
#include "PulseUnit.h"

#include <cstdint>
#include <optional>
#include <string>

// The relays' on-bits and timer-bits as a status frame reports them: bit i for relay i+1.
struct TRelayBits {
    uint8_t On = 0;
    uint8_t Timers = 0;

    bool operator==(const TRelayBits& other) const = default;
};

// One command for the card's relays, or a status request: what the window, vm201ctl and the
// MQTT bridge send and what the simulated card carries out. The card answers each with one
// status frame.
struct TVM201Command {
    enum class Action {
        SwitchOn,     // 'O': the masked relays on
        SwitchOff,    // 'F': the masked relays off
        Toggle,       // 'T': the masked relays the other way
        Force,        // 'V': the masked relays on; the others off, or kept by some cards
        EnableTimer,  // 'E': the timer flags of the masked relays set
        DisableTimer, // 'D': and cleared
        Pulse,        // 'P': the masked relays on for PulseLength x PulseUnit
        RequestStatus // 'R': nothing changes
    };

    Action What = Action::SwitchOn;
    // Bit i for relay i+1.
    uint8_t Mask = 0;
    // Pulse only: 1 to 255 (the frame carries one byte).
    int32_t PulseLength = 0;
    TVM201PulseUnit PulseUnit = TVM201PulseUnit::puSeconds;

    // The command's letter.
    uint8_t Letter() const;
    // The finished frame.
    TVM201Packet Frame() const;
    // The command a client's frame carries; nothing for a frame of another letter or too short
    // for its command. A pulse of a unit the card does not know comes out with length 0: the
    // card answers it and starts no pulse.
    static std::optional<TVM201Command> FromFrame(const TVM201Packet& frame);

    // The relays' bits once the card has carried the command out on relays that were `before`.
    // A pulse switches its relays on (its end is a later change of the card's own); one of
    // length 0 changes nothing. Where the card has a choice (LeftToCard), these are the
    // simulated card's default choices: no flag changes beside a timer command, and a force
    // switches the other relays off.
    TRelayBits AppliedTo(const TRelayBits& before) const;

    // The bits the card may report either way in its answer: the command does not decide them.
    // A command decides the relays it switches and a timer command the flags it names; what
    // it does not name stays as it was, but for what is left to the card: the timer flags of
    // the relays a command switches (a card may flag a running pulse, and end a pulse, flag
    // and all, when the relay is switched by hand), the relays outside a force's mask (the
    // card may switch them off or leave them) and every timer flag beside a force, and the
    // relays of a pulse without a length (0, or a unit the card does not know).
    TRelayBits LeftToCard() const;
    // Whether a card may report `reported` once it has carried the command out on `before`:
    // AppliedTo's bits wherever the command decides them, anything where LeftToCard says.
    bool MayReport(const TRelayBits& before, const TRelayBits& reported) const;

    // For logs: "relay 3 on", "relays 1 2 off", "all relays off", "relay 2 pulse 10m",
    // "force relays 1 3", "relay 4 timer on", "status request".
    std::string Describe() const;

    bool operator==(const TVM201Command& other) const = default;
};

#pragma once

// What the card does beside what a command decides: the protocol leaves it to the card, and
// cards may differ. Off, each is the simulated card's default.
struct CardChoices {
    // A pulse sets the timer flag of each relay it switches on; the flag is cleared when that
    // pulse ends, run out or replaced by another command on the relay.
    bool PulseSetsTimer = false;
    // A force switches the masked relays on and leaves the others as they are (and their
    // pulses running), rather than switching them off.
    bool ForceKeepsOthers = false;

    bool operator==(const CardChoices&) const = default;
};

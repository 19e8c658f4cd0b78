#pragma once

#include <cstdint>

// After the card came back from an outage: the relays to switch on again, those that were on
// before it and are reported off now (a card that restarted comes back with every relay off),
// save those never restarted. A card that kept its relays through the outage gets nothing.
inline uint8_t RelaysToRestore(uint8_t onBefore, uint8_t onNow, uint8_t neverRestarted) {
    return static_cast<uint8_t>(onBefore & ~onNow & ~neverRestarted);
}

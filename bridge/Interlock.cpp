/*
 * Answers interlock questions with bit operations on group masks, which may overlap.
 */
#include "Interlock.h"

#include "RelayNumbers.h"

#include <bit>

uint8_t InterlockPartners(const std::vector<uint8_t>& groups, int relay) {
    const uint8_t bit = RelayBit(relay);
    uint8_t partners = 0;
    for (uint8_t group : groups) {
        if (group & bit)
            partners |= group;
    }
    // Groups 0x03 and 0x06 with relay 2 give 0x07 without 0x02: relays 1 and 3.
    return static_cast<uint8_t>(partners & ~bit);
}

uint8_t ViolatedGroups(const std::vector<uint8_t>& groups, uint8_t on) {
    uint8_t violated = 0;
    for (uint8_t group : groups) {
        // Adds the whole group, including its relays that are off.
        if (std::popcount(static_cast<uint8_t>(group & on)) > 1)
            violated |= group;
    }
    return violated;
}

#pragma once

#include <cstdint>
#include <vector>

// The interlock rule on the card's relay masks (bit i for relay i+1): at most one relay of each
// group is ever on.

// The relays that must be off before the relay (1 to 8) goes on: the others of its groups.
uint8_t InterlockPartners(const std::vector<uint8_t>& groups, int relay);
// Every relay of the groups that have more than one relay on.
uint8_t ViolatedGroups(const std::vector<uint8_t>& groups, uint8_t on);

#pragma once

#include "BridgeConfig.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The values of the keys that say how a card's relays are used (interlock, relayN-auto-off,
// coverN, coverN-closed, restore), read on their own, and the conflicts between them that make
// a card's configuration wrong as a whole. An error is a sentence for the log, without the key.

// The longest travel of a two-relay cover: its run must fit the card's pulse with a margin.
constexpr int MaximumCoverTravelSeconds = 3600;
// The longest turn of a venetian blind's slats.
constexpr int MaximumTiltMs = 60000;

// "1 2, 3 4": groups separated by commas, each of two or more relays 1 to 8, no relay twice.
std::variant<std::vector<uint8_t>, QString> ParseInterlocks(const QString& text);
// "1 2 25s" (opens, closes, travel time), "1 2 25s 22s" (opening and closing apart) or
// "5 pulse 1s 15s" (a door: the relay, its press and, optionally, the door's travel time).
std::variant<CoverConfig, QString> ParseCover(int number, const QString& text);
// coverN-tilt: the slats' turn in seconds, "1.5s" or "2s" (up to 60s); milliseconds.
std::variant<int, QString> ParseTiltLength(const QString& text);
// coverN-class: Home Assistant's cover device classes.
bool IsCoverClass(const QString& deviceClass);
// "input on" or "input off".
std::optional<CoverConfig::ClosedInput> ParseClosedInput(const QString& text);
// "last" (true) or "off" (false).
std::optional<bool> ParseRestore(const QString& text);
// A length in seconds.
int PulseSeconds(const PulseLength& pulse);

// A coverN value's relay given as a number no card has ("cover1 = 8 9 10s"), as its own
// mistake; empty otherwise, also for values that are wrong in another way.
QString CoverRelayMissing(const QString& text);
// A kind given to a relay that drives a cover (relayN = light): the cover is what Home
// Assistant shows, so the kind would be ignored. Empty when the relay drives no cover.
QString RelayKindOnCover(const CardConfig& card, int relay);

// What is wrong with the card's relay rules together: a relay in two interlock groups or two
// covers, a cover's relay in an interlock group or with an auto-off, a closed state for a
// two-relay cover. Empty when nothing is.
QString RelayRulesConflict(const CardConfig& card);

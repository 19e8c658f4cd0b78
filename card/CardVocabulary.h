#pragma once

#include "PulseUnit.h"

#include <cstdint>
#include <optional>

// The card's own words: the command letters a client sends, the letters it answers with, how
// many data bytes each command carries, and how many relays it has. Every program that speaks
// to the card or plays it takes them from here.

constexpr int RelayCount = 8;
// Mask of every relay.
constexpr uint8_t AllRelays = 0xFF;
// A name frame numbers the relays 1 to RelayCount and the input with this.
constexpr int InputNameNumber = RelayCount + 1;

// Frames a client sends.
constexpr uint8_t CommandSwitchOn = 'O';
constexpr uint8_t CommandSwitchOff = 'F';
constexpr uint8_t CommandToggle = 'T';
constexpr uint8_t CommandForce = 'V';
constexpr uint8_t CommandEnableTimer = 'E';
constexpr uint8_t CommandDisableTimer = 'D';
constexpr uint8_t CommandPulse = 'P';
constexpr uint8_t CommandRequestStatus = 'R';
constexpr uint8_t CommandUsername = 'U';
constexpr uint8_t CommandPassword = 'W';

// Frames the card sends.
constexpr uint8_t ReplyAuthRequired = 'A';
constexpr uint8_t ReplyClosing = 'C';
constexpr uint8_t ReplyName = 'N';
constexpr uint8_t ReplyStatus = 'S';
constexpr uint8_t ReplyAuthFailed = 'X';

// The data bytes a client's frame carries (a relay mask: 1; a pulse: mask, length, unit; a
// status request: none; a sign-in frame: nine), or nothing for a letter the card does not
// take. A shorter frame would have its checksum and end byte read as data.
std::optional<int> CommandDataLength(uint8_t command);

// Whether the card answers the frame with exactly one status frame: every relay command and
// the status request, not the sign-in frames.
bool AnsweredWithStatus(uint8_t command);

// The unit byte of a pulse frame: 's', 'm' or 'h'.
uint8_t PulseUnitLetter(TVM201PulseUnit unit);
std::optional<TVM201PulseUnit> PulseUnitOfLetter(uint8_t letter);

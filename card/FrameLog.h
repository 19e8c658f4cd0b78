#pragma once

#include "Packet.h"

#include <string>

// A frame as the verbose log shows it: ToString's hex pairs, except that a password frame
// ('W') shows "**" for its data bytes and its checksum (the checksum would give away the sum
// of the password's bytes).
std::string FrameLogText(const TVM201Packet& frame);

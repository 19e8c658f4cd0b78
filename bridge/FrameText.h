#pragma once

#include "Packet.h"

#include <QString>

// A frame for the verbose log, as TVM201Packet::ToString writes it, except that a password
// frame ('W') shows "**" for its data bytes and its checksum (which would give away the sum
// of the password's bytes).
QString FrameForLog(const TVM201Packet& packet);

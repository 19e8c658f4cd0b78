#pragma once

#include "FrameHex.h"

#include <QByteArray>

#include <random>
#include <string>
#include <vector>

// The frame rules written out plainly over a whole capture, with none of the parser's buffer
// handling: at each position either a valid frame starts there (start byte, a length of 4 to
// 22 that fits, end byte 0x03, and every byte up to the checksum summing to zero modulo 256),
// or the search moves on to the next start byte. A frame still announced at the end of the
// capture holds back everything behind it.
std::vector<std::string> ModelFrames(const QByteArray& capture);

// A capture made of valid frames of every length and command, frames with a wrong checksum or
// end byte, too-long and too-short announced lengths, cut-off frames, stray start bytes and
// random junk, in random order.
QByteArray RandomCapture(std::mt19937& random, int minimumSize);

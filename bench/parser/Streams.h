#pragma once

#include "Packet.h"

#include <cstdint>
#include <vector>

// The connection reads the socket in chunks of this size.
constexpr size_t ChunkSize = 1023;

struct Stream {
    std::vector<uint8_t> bytes;
    int64_t frames = 0;
};

// Status frames, a name frame every tenth, a few junk bytes every 25th: what a busy card
// connection carries.
Stream MixedStream();
// Nothing but 8-byte status frames, count of them.
Stream StatusStream(int count);

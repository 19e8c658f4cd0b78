#pragma once

#include "Parser.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Cuts a raw byte capture into frames exactly as the card connection does: the bytes go into
// the receive parser in chunks no larger than the connection reads, and each chunk is drained
// before the next, so the parser's buffer can never overflow.
class FrameDecoder {
public:
    static constexpr int ChunkSize = 1023;

    // Every frame that the bytes complete, in the ToString form ("02 05 52 A7 03 ").
    std::vector<std::string> Feed(const uint8_t* data, size_t length);

private:
    TVM201Parser FParser;
};

// vm201ctl decode: reads the file descriptor to its end, writes one line per frame to output
// ("02 05 52 A7 03", no space at the end).
// Each read takes what is there (not a full buffer) and is flushed at once, so a live capture
// piped in shows its frames as they come. Returns false when the input could not be read or
// the output not written.
bool DecodeStream(int inputDescriptor, std::FILE* output);

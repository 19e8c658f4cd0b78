#pragma once

#include "Packet.h"

#include <cstdint>
#include <cstring>

// The floor for the receive path: the parser's checks (start byte, length, end byte,
// checksum, resynchronising on the next start byte) done the plainest way. Frames are handed
// out where they lie in its buffer, nothing is allocated, and the bytes of a frame cut by the
// end of a chunk move to the front once per chunk, never once per frame.
class PlainSplitter {
public:
    static constexpr int BufferSize = 4096;

    // Appends the chunk (which must fit) and calls frame(bytes, length) for each valid frame.
    template <typename FrameHandler>
    void Feed(const uint8_t* data, int length, FrameHandler&& frame) {
        std::memcpy(FBuffer + FFill, data, static_cast<size_t>(length));
        FFill += length;
        int at = 0;
        while (FFill - at >= 2) {
            const uint8_t* head = FBuffer + at;
            const int frameLength = head[1];
            const bool headValid = head[0] == FrameStart && frameLength <= MaximumFrameSize;
            if (headValid && frameLength > FFill - at)
                break;
            if (headValid && frameLength >= 2 && head[frameLength - 1] == FrameEnd &&
                head[frameLength - 2] == Checksum(head, frameLength - 2)) {
                frame(head, frameLength);
                at += frameLength;
                continue;
            }
            const void* nextStart =
                std::memchr(head + 1, FrameStart, static_cast<size_t>(FFill - at - 1));
            at = nextStart != nullptr
                     ? static_cast<int>(static_cast<const uint8_t*>(nextStart) - FBuffer)
                     : FFill;
        }
        std::memmove(FBuffer, FBuffer + at, static_cast<size_t>(FFill - at));
        FFill -= at;
    }

private:
    uint8_t FBuffer[BufferSize];
    int FFill = 0;
};

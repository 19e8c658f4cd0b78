#pragma once

#include "Packet.h"

#include <array>
#include <cstdint>
#include <memory>

// Collects the byte chunks the socket delivers and cuts whole, checked frames out of them,
// resynchronising on the next start byte after anything that is not a valid frame.
// Feed and Next each leave the buffer consistent, so a nested read path (a handler that runs
// a modal dialog) may feed and drain the same parser between two Next calls of an outer loop.
class TVM201Parser {
public:
    static constexpr int BufferSize = 4096;

    // Appends length bytes; throws Exception "Buffer overflow" (and keeps nothing of them)
    // when they would not fit.
    void Feed(const uint8_t* data, int length);

    // The next complete, valid frame, or nullptr.
    std::unique_ptr<TVM201Packet> Next();

    void Reset();

    int BufferFill() const { return FBufferFill; }
    const uint8_t* Buffer() const { return FBuffer.data(); }

private:
    bool CheckFrame() const;
    void SkipToNextStart();
    void Drop(int count);

    int32_t FBufferFill = 0;
    std::array<uint8_t, BufferSize> FBuffer{};
};

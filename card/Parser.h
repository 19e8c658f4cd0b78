#pragma once

#include "Packet.h"

#include <array>
#include <cstdint>
#include <memory>

// Collects the byte chunks the socket delivers and cuts whole, checked frames out of them,
// resynchronising on the next start byte after anything that is not a valid frame.
// Feed and Next each leave the buffer consistent, so a nested read path (a handler that runs
// a modal dialog) may feed and drain the same parser between two Next calls of an outer loop.
//
// Taking a frame only moves an offset past it; the bytes still pending move to the front of
// the buffer in Feed, and only when the new chunk would not fit behind them.
class TVM201Parser {
public:
    static constexpr int BufferSize = 4096;

    // Appends length bytes; throws Exception "Buffer overflow" (and keeps nothing of them)
    // when they would not fit beside the bytes still pending.
    void Feed(const uint8_t* data, int length);

    // The next complete, valid frame, or nullptr.
    std::unique_ptr<TVM201Packet> Next();
    // The same frame without an allocation: copied to the front of into, the bytes behind it
    // cleared, so that into then equals what Next() would return provided its own bytes
    // beyond its Size() were zero (as in any packet that is new or filled by this parser).
    // False, into untouched, when no complete frame is waiting.
    bool Next(TVM201Packet& into);

    void Reset();

    // The bytes received and not yet taken as a frame or skipped.
    int BufferFill() const { return FEnd - FStart; }
    const uint8_t* Buffer() const { return FBuffer.data() + FStart; }

private:
    // The next valid frame, still in the buffer and valid until the next Feed or Reset; the
    // offset has moved past it.
    const uint8_t* Take();
    bool CheckFrame() const;
    void SkipToNextStart();
    void Consume(int count);

    int32_t FStart = 0; // the first pending byte
    int32_t FEnd = 0;   // one past the last pending byte
    std::array<uint8_t, BufferSize> FBuffer{};
};

#include "Parser.h"

#include "Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a frame of 4 to MaximumFrameSize bytes with two fixed-size copies that overlap in
// the middle: no loop and no call. A memcpy of a length the compiler cannot bound becomes
// "rep movs" here, whose start-up alone costs more cycles than handling the whole frame.
void CopyFrame(uint8_t* to, const uint8_t* from, int length) {
    static_assert(MaximumFrameSize <= 32);
    const auto copy = [&](int size) {
        std::memcpy(to, from, static_cast<size_t>(size));
        std::memcpy(to + length - size, from + length - size, static_cast<size_t>(size));
    };
    if (length >= 16)
        copy(16);
    else if (length >= 8)
        copy(8);
    else if (length >= 4)
        copy(4);
    else
        std::copy_n(from, length, to);
}

} // namespace

void TVM201Parser::Feed(const uint8_t* data, int length) {
    if (length <= 0)
        return;
    const int pending = BufferFill();
    if (pending + length > BufferSize)
        throw Exception("Buffer overflow");
    if (FEnd + length > BufferSize) {
        std::memmove(FBuffer.data(), FBuffer.data() + FStart, static_cast<size_t>(pending));
        FStart = 0;
        FEnd = pending;
    }
    std::memcpy(FBuffer.data() + FEnd, data, static_cast<size_t>(length));
    FEnd += length;
}

// May the pending bytes at the front stand as they are? A head that is still arriving may.
bool TVM201Parser::CheckFrame() const {
    const int pending = BufferFill();
    if (pending < 2)
        return true;
    const uint8_t* frame = Buffer();
    const int length = frame[1];
    if (frame[0] != FrameStart || length > MaximumFrameSize)
        return false;
    if (length > pending)
        return true;
    // LEN 0 and 1 name no end byte inside the frame; LEN 2 and 3 point the end byte and the
    // checksum at the start and length bytes, which the comparison below then rejects.
    if (length < 2)
        return false;
    return frame[length - 1] == FrameEnd && frame[length - 2] == Checksum(frame, length - 2);
}

// Skips everything before the next start byte after the first, or everything if none follows.
void TVM201Parser::SkipToNextStart() {
    const uint8_t* begin = Buffer();
    const uint8_t* end = FBuffer.data() + FEnd;
    const uint8_t* nextStart = std::find(begin + 1, end, FrameStart);
    Consume(static_cast<int>(nextStart - begin));
}

void TVM201Parser::Consume(int count) {
    FStart += count;
    // Nothing pending: the next chunk may start at the front without a move.
    if (FStart == FEnd)
        FStart = FEnd = 0;
}

const uint8_t* TVM201Parser::Take() {
    while (BufferFill() >= 2 && !CheckFrame())
        SkipToNextStart();
    if (BufferFill() < 2)
        return nullptr;
    const uint8_t* frame = Buffer();
    if (frame[1] > BufferFill())
        return nullptr;
    // Only Feed writes into the buffer, so the frame stays where it is after the offset has
    // moved past it.
    Consume(frame[1]);
    return frame;
}

std::unique_ptr<TVM201Packet> TVM201Parser::Next() {
    const uint8_t* frame = Take();
    if (frame == nullptr)
        return nullptr;
    auto packet = std::make_unique<TVM201Packet>();
    CopyFrame(packet->RawData.data(), frame, frame[1]);
    return packet;
}

bool TVM201Parser::Next(TVM201Packet& into) {
    const uint8_t* frame = Take();
    if (frame == nullptr)
        return false;
    // A frame is at most MaximumFrameSize long; a fixed-size clear costs two stores.
    if (into.Size() > MaximumFrameSize)
        std::fill(into.RawData.begin(), into.RawData.begin() + into.Size(), uint8_t{0});
    else
        std::memset(into.RawData.data(), 0, MaximumFrameSize);
    CopyFrame(into.RawData.data(), frame, frame[1]);
    return true;
}

void TVM201Parser::Reset() {
    FBuffer.fill(0);
    FStart = FEnd = 0;
}

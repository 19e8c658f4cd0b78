#include "Parser.h"

#include "Exceptions.h"

#include <algorithm>
#include <cstring>

void TVM201Parser::Feed(const uint8_t* data, int length) {
    if (length <= 0)
        return;
    if (FBufferFill + length > BufferSize)
        throw Exception("Buffer overflow");
    std::memcpy(FBuffer.data() + FBufferFill, data, static_cast<size_t>(length));
    FBufferFill += length;
}

// May the bytes at the front stand as they are? A head that is still arriving may.
bool TVM201Parser::CheckFrame() const {
    if (FBufferFill < 2)
        return true;
    const int length = FBuffer[1];
    if (FBuffer[0] != FrameStart || length > MaximumFrameSize)
        return false;
    if (length > FBufferFill)
        return true;
    // LEN 0 and 1 name no end byte inside the frame; LEN 2 and 3 point the end byte and the
    // checksum at the start and length bytes, which the comparison below then rejects.
    if (length < 2)
        return false;
    return FBuffer[static_cast<size_t>(length) - 1] == FrameEnd &&
           FBuffer[static_cast<size_t>(length) - 2] == Checksum(FBuffer.data(), length - 2);
}

// Drops everything before the next start byte after the first, or everything if none follows.
void TVM201Parser::SkipToNextStart() {
    const auto begin = FBuffer.begin() + 1;
    const auto end = FBuffer.begin() + FBufferFill;
    const auto nextStart = std::find(begin, end, FrameStart);
    Drop(static_cast<int>(nextStart - FBuffer.begin()));
}

void TVM201Parser::Drop(int count) {
    std::memmove(FBuffer.data(), FBuffer.data() + count, static_cast<size_t>(FBufferFill - count));
    FBufferFill -= count;
}

std::unique_ptr<TVM201Packet> TVM201Parser::Next() {
    while (FBufferFill >= 2 && !CheckFrame())
        SkipToNextStart();
    if (FBufferFill < 2)
        return nullptr;
    const int length = FBuffer[1];
    if (length > FBufferFill)
        return nullptr;
    auto packet = std::make_unique<TVM201Packet>();
    std::memcpy(packet->RawData.data(), FBuffer.data(), static_cast<size_t>(length));
    Drop(length);
    return packet;
}

void TVM201Parser::Reset() {
    FBuffer.fill(0);
    FBufferFill = 0;
}

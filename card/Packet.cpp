/*
 * Builds, completes and prints frames held in a 256-byte array whose second byte is the length the
 * other methods go by. Size, command and data must be set before Finalize, since the checksum
 * covers them and its position follows from the size; changing them later calls for another
 * Finalize. MakeFrame runs the whole sequence.
 */
#include "Packet.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

// For 02 05 52 the sum is 0x59 and the result 0xA7, which brings the total to 0x100, zero in eight
// bits.
uint8_t Checksum(const uint8_t* bytes, int count) {
    uint8_t sum = 0;
    for (int index = 0; index < count; ++index)
        sum = static_cast<uint8_t>(sum + bytes[index]);
    return static_cast<uint8_t>(0u - sum);
}

char PrintableChar(uint8_t byte) {
    return byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.';
}

uint8_t TVM201Packet::GetData(int index) const {
    assert(index >= 0 && index <= 252);
    return RawData[static_cast<size_t>(index) + 3];
}

void TVM201Packet::SetData(int index, uint8_t value) {
    assert(index >= 0 && index <= 252);
    RawData[static_cast<size_t>(index) + 3] = value;
}

void TVM201Packet::Finalize() {
    const int size = Size();
    if (size < MinimumFrameSize)
        return;
    RawData[0] = FrameStart;
    // The start byte is part of the sum, so it has to be written first. With size 5, bytes 0 to 2
    // are summed and the result goes to index 3.
    RawData[static_cast<size_t>(size) - 2] = Checksum(RawData.data(), size - 2);
    RawData[static_cast<size_t>(size) - 1] = FrameEnd;
}

std::unique_ptr<TVM201Packet> TVM201Packet::Clone() const {
    auto copy = std::make_unique<TVM201Packet>();
    const auto size = static_cast<size_t>(Size());
    std::copy_n(RawData.begin(), size, copy->RawData.begin());
    return copy;
}

std::string TVM201Packet::ToString() const {
    std::string text;
    const int size = Size();
    text.reserve(static_cast<size_t>(size) * 3);
    for (int index = 0; index < size; ++index) {
        // Two digits, the blank and the terminating null.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", RawData[static_cast<size_t>(index)]);
        text += pair;
    }
    return text;
}

std::string TVM201Packet::ToAsciiString() const {
    std::string text;
    const int size = Size();
    for (int index = 0; index < size; ++index)
        text += PrintableChar(RawData[static_cast<size_t>(index)]);
    return text;
}

TVM201Packet MakeFrame(uint8_t command, const std::vector<uint8_t>& data) {
    // Leaves room for at most 22 - 5 = 17 data bytes.
    assert(data.size() <= MaximumFrameSize - FrameOverhead);
    TVM201Packet packet;
    packet.SetSize(static_cast<int>(data.size()) + FrameOverhead);
    packet.SetCommand(command);
    for (size_t index = 0; index < data.size(); ++index)
        packet.SetData(static_cast<int>(index), data[index]);
    packet.Finalize();
    return packet;
}

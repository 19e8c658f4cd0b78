#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One VM201 frame:
//   STX(0x02) LEN COMMAND DATA... CHECKSUM ETX(0x03)
// LEN counts the whole frame; the checksum is the two's complement of the 8-bit sum of every
// byte before it, so a valid frame sums to zero up to and including the checksum.

constexpr uint8_t FrameStart = 0x02;
constexpr uint8_t FrameEnd = 0x03;
constexpr int MinimumFrameSize = 5;  // a frame without data
constexpr int MaximumFrameSize = 22; // the longest frame the card sends and we accept
constexpr int FrameOverhead = 5;     // STX, LEN, command, checksum, ETX

// Negation modulo 256 of the 8-bit sum of the first count bytes; 0 for a count of 0 or less.
uint8_t Checksum(const uint8_t* bytes, int count);

// The byte's own character for 32 to 126, '.' otherwise.
char PrintableChar(uint8_t byte);

class TVM201Packet {
public:
    // The frame in wire order, start byte at index 0; a new packet is all zeros.
    std::array<uint8_t, 256> RawData{};

    int Size() const { return RawData[1]; }
    void SetSize(int size) { RawData[1] = static_cast<uint8_t>(size); }
    uint8_t Command() const { return RawData[2]; }
    void SetCommand(uint8_t command) { RawData[2] = command; }

    // Data byte index lies in 0 to 252 (byte index + 3 of RawData).
    uint8_t GetData(int index) const;
    void SetData(int index, uint8_t value);

    // Writes the start byte, the checksum and the end byte around what the caller has set.
    // Frames shorter than 5 bytes have no room for them and are left as they are.
    void Finalize();

    // A copy of the first Size bytes; the rest of the copy is zero.
    std::unique_ptr<TVM201Packet> Clone() const;

    // "02 05 52 A7 03 ": each byte as two upper-case hex digits and a blank.
    std::string ToString() const;
    // Each byte as its printable character, '.' for the others.
    std::string ToAsciiString() const;
};

// A finished frame of the given command and data bytes (at most MaximumFrameSize in all).
TVM201Packet MakeFrame(uint8_t command, const std::vector<uint8_t>& data = {});

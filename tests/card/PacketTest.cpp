/*
 * Checks the byte layout of a packet: start byte 0x02, total size, command, data, checksum and end
 * byte 0x03. The example rows are built through the packet's setters, finalized, cut to their size
 * and compared with the literal bytes expected. Further tests cover the text forms, cloning, the
 * checksum helper and the state of a new packet.
 */
#include "Packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The size counts the whole frame, so callers pass the number of data bytes plus five; nothing
// here derives or checks it. Finalize comes last because the checksum covers the size, command and
// data set before it.
TVM201Packet MakePacket(int size, uint8_t command, std::vector<uint8_t> data) {
    TVM201Packet packet;
    packet.SetSize(size);
    packet.SetCommand(command);
    for (size_t index = 0; index < data.size(); ++index)
        packet.SetData(static_cast<int>(index), data[index]);
    packet.Finalize();
    return packet;
}

// Cuts the raw buffer to the packet's size, so bytes behind the frame do not take part in a
// comparison.
std::vector<uint8_t> Wire(const TVM201Packet& packet) {
    return {packet.RawData.begin(), packet.RawData.begin() + packet.Size()};
}

struct WireExample {
    const char* name;
    int size;
    uint8_t command;
    std::vector<uint8_t> data;
    std::vector<uint8_t> wire;
};

class FinalizeExamples : public ::testing::TestWithParam<WireExample> {};

TEST_P(FinalizeExamples, ProducesTheCardsBytes) {
    const WireExample& example = GetParam();
    EXPECT_EQ(Wire(MakePacket(example.size, example.command, example.data)), example.wire);
}

// The checksum brings the sum of all bytes before the end byte to zero in the low eight bits. For
// SwitchOnRelay1, 0x02 + 0x06 + 0x4F + 0x01 is 0x58, and 0x100 - 0x58 gives 0xA8.
INSTANTIATE_TEST_SUITE_P(
    Frames, FinalizeExamples,
    ::testing::Values(
        WireExample{"SwitchOnRelay1", 6, 'O', {0x01}, {0x02, 0x06, 0x4F, 0x01, 0xA8, 0x03}},
        WireExample{"ToggleRelay3", 6, 'T', {0x04}, {0x02, 0x06, 0x54, 0x04, 0xA0, 0x03}},
        WireExample{"StatusRequest", 5, 'R', {}, {0x02, 0x05, 0x52, 0xA7, 0x03}},
        WireExample{"Pulse5Seconds",
                    8,
                    'P',
                    {0x01, 0x05, 's'},
                    {0x02, 0x08, 0x50, 0x01, 0x05, 0x73, 0x2D, 0x03}},
        WireExample{"UserNameAbc",
                    14,
                    'U',
                    {'a', 'b', 'c', 0, 0, 0, 0, 0, 0},
                    {0x02, 0x0E, 0x55, 0x61, 0x62, 0x63, 0, 0, 0, 0, 0, 0, 0x75, 0x03}},
        WireExample{
            "Status", 8, 'S', {0x81, 0x01, 0x00}, {0x02, 0x08, 0x53, 0x81, 0x01, 0x00, 0x21, 0x03}},
        WireExample{"NameLamp",
                    10,
                    'N',
                    {0x02, 'L', 'a', 'm', 'p'},
                    {0x02, 0x0A, 0x4E, 0x02, 0x4C, 0x61, 0x6D, 0x70, 0x1A, 0x03}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Packet, TextFormsOfASwitchOnFrame) {
    const TVM201Packet packet = MakePacket(6, 'O', {0x01});
    EXPECT_EQ(packet.ToString(), "02 06 4F 01 A8 03 ");
    EXPECT_EQ(packet.ToAsciiString(), "..O...");
    EXPECT_EQ(MakePacket(5, 'R', {}).ToString(), "02 05 52 A7 03 ");
}

// The frame fills bytes 0 to 4. Bytes 5 and 255 are dirtied after Finalize, so a clone that copied
// the whole buffer would fail the loop below.
TEST(Packet, CloneCopiesOnlyTheFrame) {
    TVM201Packet packet = MakePacket(5, 'A', {});
    packet.RawData[5] = 0x77;
    packet.RawData[255] = 0x55;
    const auto copy = packet.Clone();
    EXPECT_EQ(Wire(*copy), Wire(packet));
    for (size_t index = 5; index < copy->RawData.size(); ++index)
        ASSERT_EQ(copy->RawData[index], 0) << "byte " << index;
}

// A zero or negative length sums nothing and gives 0. Printable characters run from 32 to 126;
// anything outside that range becomes a dot.
TEST(Packet, ChecksumAndPrintableChar) {
    const uint8_t head[] = {0x02, 0x04};
    EXPECT_EQ(Checksum(head, 0), 0);
    EXPECT_EQ(Checksum(head, -3), 0);
    EXPECT_EQ(Checksum(head, 2), 0xFA);
    EXPECT_EQ(PrintableChar(31), '.');
    EXPECT_EQ(PrintableChar(32), ' ');
    EXPECT_EQ(PrintableChar(126), '~');
    EXPECT_EQ(PrintableChar(127), '.');
    EXPECT_EQ(PrintableChar(0xE9), '.');
}

TEST(Packet, NewPacketIsAllZeroAndSizeKeepsLowByte) {
    TVM201Packet packet;
    for (uint8_t byte : packet.RawData)
        ASSERT_EQ(byte, 0);
    // 0x1FF is 511; the size field is one byte, so 0xFF remains.
    packet.SetSize(0x1FF);
    EXPECT_EQ(packet.Size(), 0xFF);
}

} // namespace

#include "Parser.h"
#include "Exceptions.h"
#include "ParserCases.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FrameOf(const TVM201Packet& packet) {
    return Bytes(packet.RawData.begin(), packet.RawData.begin() + packet.Size());
}

// Feeds each chunk and drains the parser after every one, as the connection does.
std::vector<Bytes> Drain(TVM201Parser& parser, const std::vector<Bytes>& chunks) {
    std::vector<Bytes> frames;
    for (const Bytes& chunk : chunks) {
        parser.Feed(chunk.data(), static_cast<int>(chunk.size()));
        while (auto packet = parser.Next())
            frames.push_back(FrameOf(*packet));
    }
    return frames;
}

// Whether every byte of the packet behind its frame is zero, as in a packet Next() returns.
bool ZeroBehindFrame(const TVM201Packet& packet) {
    return std::all_of(packet.RawData.begin() + packet.Size(), packet.RawData.end(),
                       [](uint8_t byte) { return byte == 0; });
}

// The same, taking every frame into one packet used again and again, as the connection does.
std::vector<Bytes> DrainInto(TVM201Parser& parser, const std::vector<Bytes>& chunks) {
    std::vector<Bytes> frames;
    TVM201Packet packet;
    for (const Bytes& chunk : chunks) {
        parser.Feed(chunk.data(), static_cast<int>(chunk.size()));
        while (parser.Next(packet)) {
            frames.push_back(FrameOf(packet));
            EXPECT_TRUE(ZeroBehindFrame(packet)) << "behind frame " << frames.size();
        }
    }
    return frames;
}

const Bytes AuthRequest = {0x02, 0x05, 0x41, 0xB8, 0x03};
const Bytes Status = {0x02, 0x08, 0x53, 0x81, 0x01, 0x00, 0x21, 0x03};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ParserStreams : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserStreams, DeliversExactlyTheValidFrames) {
    const ParserCase& test = GetParam();
    TVM201Parser parser;
    EXPECT_EQ(Drain(parser, test.Chunks), test.Frames);
    EXPECT_EQ(parser.BufferFill(), test.LeftInBuffer);
}

TEST_P(ParserStreams, DeliversTheSameFramesIntoOnePacket) {
    const ParserCase& test = GetParam();
    TVM201Parser parser;
    EXPECT_EQ(DrainInto(parser, test.Chunks), test.Frames);
    EXPECT_EQ(parser.BufferFill(), test.LeftInBuffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserStreams, ::testing::ValuesIn(ParserCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

// A frame must come out whole wherever the stream is cut, including one byte at a time.
TEST(Parser, FrameSplitAtEveryOffset) {
    const Bytes stream = Join({{0x00, 0x13}, Status, AuthRequest, {0x02, 0x99}, Status});
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        TVM201Parser parser;
        const Bytes first(stream.begin(), stream.begin() + static_cast<long>(cut));
        const Bytes second(stream.begin() + static_cast<long>(cut), stream.end());
        EXPECT_EQ(Drain(parser, {first, second}), (std::vector<Bytes>{Status, AuthRequest, Status}))
            << "cut at " << cut;
    }
    TVM201Parser parser;
    std::vector<Bytes> single;
    for (uint8_t byte : stream)
        single.push_back({byte});
    EXPECT_EQ(Drain(parser, single), (std::vector<Bytes>{Status, AuthRequest, Status}));
    TVM201Parser intoParser;
    EXPECT_EQ(DrainInto(intoParser, single), (std::vector<Bytes>{Status, AuthRequest, Status}));
}

// A longer frame, then a shorter one into the same packet: nothing of the first may show
// behind the second, also when the packet held more than any frame before.
TEST(Parser, NextIntoClearsWhatThePacketHeldBefore) {
    const Bytes name = FrameOf(MakeFrame('N', {0x01, 'P', 'u', 'm', 'p', ' '}));
    TVM201Parser parser;
    // What the packet held before: a 200-byte text, longer than any frame.
    TVM201Packet packet;
    std::fill_n(packet.RawData.begin(), 200, uint8_t{'x'});
    packet.SetSize(200);
    const Bytes stream = Join({AuthRequest, name, AuthRequest});
    parser.Feed(stream.data(), static_cast<int>(stream.size()));
    for (const Bytes& expected : {AuthRequest, name, AuthRequest}) {
        ASSERT_TRUE(parser.Next(packet));
        EXPECT_EQ(FrameOf(packet), expected);
        EXPECT_TRUE(ZeroBehindFrame(packet));
    }
    const TVM201Packet before = packet;
    EXPECT_FALSE(parser.Next(packet));
    EXPECT_EQ(packet.RawData, before.RawData);
}

// n status frames back to back.
Bytes Statuses(int count) {
    Bytes all;
    for (int index = 0; index < count; ++index)
        all.insert(all.end(), Status.begin(), Status.end());
    return all;
}

// Taking a frame only moves past it; the pending bytes move to the front when a chunk would
// not fit behind them. Frames must come out whole on either side of that point, whether the
// chunk ends exactly at the end of the buffer or one byte beyond it.
TEST(Parser, FrameStraddlingTheEndOfTheBuffer) {
    const Bytes stream = Statuses(TVM201Parser::BufferSize / 8 + 3);
    const auto cut = [&](int from, int to) {
        return Bytes(stream.begin() + from, stream.begin() + to);
    };
    const int allButOneFrame = TVM201Parser::BufferSize - 8;
    for (int headBytes = 1; headBytes < 8; ++headBytes) {
        // The second chunk ends one byte before, at, one byte behind or a frame and a byte
        // behind the end of the buffer.
        for (const int past : {-1, 0, 1, 9}) {
            const int firstEnd = allButOneFrame + headBytes;
            const int secondEnd = TVM201Parser::BufferSize + past;
            TVM201Parser parser;
            const std::vector<Bytes> frames =
                DrainInto(parser, {cut(0, firstEnd), cut(firstEnd, secondEnd),
                                   cut(secondEnd, static_cast<int>(stream.size()))});
            EXPECT_EQ(frames, std::vector<Bytes>(stream.size() / 8, Status))
                << headBytes << " head bytes, second chunk ends " << past
                << " from the end of the buffer";
            EXPECT_EQ(parser.BufferFill(), 0);
        }
    }
}

TEST(Parser, FeedAfterAPartialDrainKeepsTheOrder) {
    TVM201Parser parser;
    const Bytes first = Join({AuthRequest, Status, {0x02, 0x08}});
    parser.Feed(first.data(), static_cast<int>(first.size()));
    ASSERT_EQ(FrameOf(*parser.Next()), AuthRequest);
    const Bytes rest = Join({Bytes(Status.begin() + 2, Status.end()), AuthRequest});
    parser.Feed(rest.data(), static_cast<int>(rest.size()));
    EXPECT_EQ(DrainInto(parser, {Bytes{}}), (std::vector<Bytes>{Status, Status, AuthRequest}));
    EXPECT_EQ(parser.BufferFill(), 0);
}

// An outer read loop takes one frame; its handler runs a nested read that feeds and drains
// the same parser; the outer loop then finds nothing twice and nothing lost.
TEST(Parser, NestedFeedAndDrainBetweenTwoOuterNexts) {
    TVM201Parser parser;
    const Bytes outer = Join({AuthRequest, Status, {0x02, 0x05}});
    parser.Feed(outer.data(), static_cast<int>(outer.size()));
    TVM201Packet packet;
    ASSERT_TRUE(parser.Next(packet));
    EXPECT_EQ(FrameOf(packet), AuthRequest);
    const Bytes nested = {0x41, 0xB8, 0x03};
    EXPECT_EQ(DrainInto(parser, {nested}), (std::vector<Bytes>{Status, AuthRequest}));
    EXPECT_EQ(FrameOf(packet), AuthRequest);
    EXPECT_FALSE(parser.Next(packet));
    EXPECT_EQ(parser.BufferFill(), 0);
}

// With frames taken from the front, the room is what is free beside the pending bytes, not
// what is free behind them: a full chunk of that size fits, one byte more is refused whole.
TEST(Parser, BufferSizeCountsOnlyPendingBytes) {
    TVM201Parser parser;
    const Bytes full = Statuses(TVM201Parser::BufferSize / 8);
    parser.Feed(full.data(), static_cast<int>(full.size()));
    TVM201Packet packet;
    for (int taken = 0; taken < 3; ++taken)
        ASSERT_TRUE(parser.Next(packet));
    EXPECT_EQ(parser.BufferFill(), TVM201Parser::BufferSize - 24);
    const Bytes tooMuch = Statuses(4);
    try {
        parser.Feed(tooMuch.data(), 25);
        FAIL() << "no overflow reported";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Buffer overflow");
    }
    EXPECT_EQ(parser.BufferFill(), TVM201Parser::BufferSize - 24);
    EXPECT_TRUE(std::equal(Status.begin(), Status.end(), parser.Buffer()));
    parser.Feed(tooMuch.data(), 24);
    EXPECT_EQ(parser.BufferFill(), TVM201Parser::BufferSize);
    EXPECT_EQ(DrainInto(parser, {Bytes{}}).size(),
              static_cast<size_t>(TVM201Parser::BufferSize / 8));
    EXPECT_EQ(parser.BufferFill(), 0);
}

TEST(Parser, HoldsAtMost4096Bytes) {
    TVM201Parser parser;
    const Bytes full(4096, 0x55);
    parser.Feed(full.data(), 4096);
    EXPECT_EQ(parser.BufferFill(), 4096);
    const uint8_t more = 0x02;
    try {
        parser.Feed(&more, 1);
        FAIL() << "no overflow reported";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Buffer overflow");
    }
    EXPECT_EQ(parser.BufferFill(), 4096);
    EXPECT_EQ(parser.Buffer()[4095], 0x55);
    parser.Feed(&more, 0);
    EXPECT_EQ(parser.BufferFill(), 4096);
}

TEST(Parser, ResetEmptiesTheBuffer) {
    TVM201Parser parser;
    parser.Feed(Status.data(), 3);
    parser.Reset();
    EXPECT_EQ(parser.BufferFill(), 0);
    EXPECT_EQ(parser.Next(), nullptr);
}

} // namespace

#include "Parser.h"
#include "Exceptions.h"
#include "ParserCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds each chunk and drains the parser after every one, as the connection does.
std::vector<Bytes> Drain(TVM201Parser& parser, const std::vector<Bytes>& chunks) {
    std::vector<Bytes> frames;
    for (const Bytes& chunk : chunks) {
        parser.Feed(chunk.data(), static_cast<int>(chunk.size()));
        while (auto packet = parser.Next())
            frames.emplace_back(packet->RawData.begin(), packet->RawData.begin() + packet->Size());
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

INSTANTIATE_TEST_SUITE_P(Cases, ParserStreams, ::testing::ValuesIn(ParserCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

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

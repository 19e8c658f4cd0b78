/*
 * Checks that the decoder gives the same frames however its input is cut up. The helper feeds the
 * pieces to one decoder and gathers what each call returns. The edge cases hold both the decoder
 * and the model to listed frames; the random test then takes the model as its reference.
 */
#include "FrameDecoder.h"

#include "FrameModel.h"
#include "ParserCases.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> DecodeInChunks(const QByteArray& bytes, int chunkSize) {
    // One decoder serves all the chunks: with a chunk size of 1, every longer frame is spread over
    // several Feed calls.
    FrameDecoder decoder;
    std::vector<std::string> frames;
    // The last piece may be shorter: 5 bytes in chunks of 2 go in as 2, 2 and 1.
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunkSize) {
        const QByteArray chunk = bytes.mid(offset, chunkSize);
        for (std::string& frame :
             decoder.Feed(reinterpret_cast<const uint8_t*>(chunk.constData()), chunk.size()))
            frames.push_back(std::move(frame));
    }
    return frames;
}

class DecodeEdgeCases : public ::testing::TestWithParam<ParserCase> {};

// The receive parser's edge cases, as decode prints them, whatever the chunking; the model of
// the frame rules agrees on each.
TEST_P(DecodeEdgeCases, PrintsTheFramesTheParserDelivers) {
    const ParserBytes stream = StreamOf(GetParam());
    const QByteArray input(reinterpret_cast<const char*>(stream.data()),
                           static_cast<qsizetype>(stream.size()));
    std::vector<std::string> frames;
    for (const ParserBytes& frame : GetParam().Frames)
        frames.push_back(HexText(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                            static_cast<qsizetype>(frame.size()))));
    for (int chunkSize : {1, 2, 3, 1023}) {
        SCOPED_TRACE(chunkSize);
        EXPECT_EQ(DecodeInChunks(input, chunkSize), frames);
    }
    EXPECT_EQ(ModelFrames(input), frames) << "the model of the frame rules";
}

// GoogleTest builds test names from these, so each must be unique, without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Parser, DecodeEdgeCases, ::testing::ValuesIn(ParserCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

// A long capture of frames, damaged frames and junk, against the plainly written rules.
TEST(Decode, AgreesWithTheFrameRulesOnALongRandomCapture) {
    for (unsigned seed : {1u, 2u, 3u, 20261215u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const QByteArray capture = RandomCapture(random, 200000);
        const std::vector<std::string> expected = ModelFrames(capture);
        // Without this floor, a capture yielding hardly any frames would let the comparisons below
        // pass while proving little.
        ASSERT_GT(expected.size(), 5000u) << "the capture should hold many valid frames";
        for (int chunkSize : {1, 7, 64, 1023, 5000}) {
            SCOPED_TRACE(chunkSize);
            EXPECT_EQ(DecodeInChunks(capture, chunkSize), expected);
        }
    }
}

} // namespace

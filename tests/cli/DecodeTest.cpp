#include "FrameDecoder.h"

#include "FakeCard.h"
#include "FrameModel.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

std::vector<std::string> DecodeInChunks(const QByteArray& bytes, int chunkSize) {
    FrameDecoder decoder;
    std::vector<std::string> frames;
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunkSize) {
        const QByteArray chunk = bytes.mid(offset, chunkSize);
        for (std::string& frame :
             decoder.Feed(reinterpret_cast<const uint8_t*>(chunk.constData()), chunk.size()))
            frames.push_back(std::move(frame));
    }
    return frames;
}

struct EdgeCase {
    const char* Name;
    QByteArray Input;
    std::vector<std::string> Frames;
};

// The receive parser's edge cases, as decode prints them, whatever the chunking.
TEST(Decode, PrintsTheFramesTheParserDelivers) {
    const QByteArray authRequest = Hex("020541B803");
    const QByteArray longest = FakeCard::Frame('N', QByteArray("\x01"
                                                               "ABCDEFGHIJKLMNOP"));
    const EdgeCase cases[] = {
        {"one frame", authRequest, {"02 05 41 B8 03 "}},
        {"two frames", authRequest + Hex("020552A703"), {"02 05 41 B8 03 ", "02 05 52 A7 03 "}},
        {"junk before a frame", Hex("00FF7E") + authRequest, {"02 05 41 B8 03 "}},
        {"wrong checksum, then a frame", Hex("020541B903") + authRequest, {"02 05 41 B8 03 "}},
        {"wrong end byte, then a frame", Hex("020541B804") + authRequest, {"02 05 41 B8 03 "}},
        {"length 23 dropped", Hex("0217") + authRequest, {"02 05 41 B8 03 "}},
        {"length 3 held at the end", Hex("0203"), {}},
        {"start byte inside a bad head", Hex("020204FA03"), {"02 04 FA 03 "}},
        {"a long announced frame holds back the rest", Hex("0210") + authRequest, {}},
        {"which come once enough bytes are in",
         Hex("0210") + authRequest + QByteArray(9, '\0'),
         {"02 05 41 B8 03 "}},
        {"a lone byte", Hex("02"), {}},
        {"the shortest frame", Hex("0204FA03"), {"02 04 FA 03 "}},
        {"a status frame", Hex("0208538101002103"), {"02 08 53 81 01 00 21 03 "}},
        {"the longest frame", longest, {HexText(longest)}},
        {"nothing", QByteArray(), {}},
    };
    ASSERT_EQ(longest.size(), 22);
    for (const EdgeCase& edge : cases) {
        SCOPED_TRACE(edge.Name);
        for (int chunkSize : {1, 2, 3, 1023}) {
            SCOPED_TRACE(chunkSize);
            EXPECT_EQ(DecodeInChunks(edge.Input, chunkSize), edge.Frames);
        }
        EXPECT_EQ(ModelFrames(edge.Input), edge.Frames) << "the model of the frame rules";
    }
}

// A long capture of frames, damaged frames and junk, against the plainly written rules.
TEST(Decode, AgreesWithTheFrameRulesOnALongRandomCapture) {
    for (unsigned seed : {1u, 2u, 3u, 20261215u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const QByteArray capture = RandomCapture(random, 200000);
        const std::vector<std::string> expected = ModelFrames(capture);
        ASSERT_GT(expected.size(), 5000u) << "the capture should hold many valid frames";
        for (int chunkSize : {1, 7, 64, 1023, 5000}) {
            SCOPED_TRACE(chunkSize);
            EXPECT_EQ(DecodeInChunks(capture, chunkSize), expected);
        }
    }
}

} // namespace

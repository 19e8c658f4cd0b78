/*
 * Holds a table of byte sequences for a frame parser, each with the frames and the number of held
 * bytes expected. The cases are put together from a few whole frames: Join makes one chunk of
 * several parts, while separate entries in the braces are separate chunks. ParserCases hands out
 * the table, and StreamOf drops a case's chunk borders.
 */
#include "ParserCases.h"

#include <initializer_list>

namespace {

const ParserBytes AuthRequest = {0x02, 0x05, 0x41, 0xB8, 0x03};
const ParserBytes StatusRequest = {0x02, 0x05, 0x52, 0xA7, 0x03};
const ParserBytes Status = {0x02, 0x08, 0x53, 0x81, 0x01, 0x00, 0x21, 0x03};
// 0x16 announces 22 bytes: 4 in front, 16 letters, checksum and end byte. The bytes before the
// checksum add up to 1263, which is 239 modulo 256, so 0x11 (17) completes the 256.
const ParserBytes LongestName = {0x02, 0x16, 0x4E, 0x01, 'A', 'B', 'C', 'D', 'E', 'F',  'G',
                                 'H',  'I',  'J',  'K',  'L', 'M', 'N', 'O', 'P', 0x11, 0x03};

ParserBytes Join(std::initializer_list<ParserBytes> parts) {
    ParserBytes all;
    for (const ParserBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// In StrayHeadHoldsBackTheRest, 02 10 announces 16 bytes and only 2 + 5 = 7 are there, so all 7
// stay held. In the next case nine zeros make up the 16; the stray head then fails and the frame
// inside comes out. The first call builds the table from copies of the constants above, so it must
// come after their initialization.
const std::vector<ParserCase>& ParserCases() {
    static const std::vector<ParserCase> cases = {
        {"OneFrame", {AuthRequest}, {AuthRequest}, 0},
        {"OneStatusFrame", {Status}, {Status}, 0},
        {"TwoFramesInOneChunk", {Join({AuthRequest, Status})}, {AuthRequest, Status}, 0},
        {"TwoShortFrames", {Join({AuthRequest, StatusRequest})}, {AuthRequest, StatusRequest}, 0},
        {"FrameInTwoChunks", {{0x02, 0x08, 0x53}, {0x81, 0x01, 0x00, 0x21, 0x03}}, {Status}, 0},
        {"JunkBeforeFrame", {Join({{0x00, 0xFF, 0x7E}, AuthRequest})}, {AuthRequest}, 0},
        {"WrongChecksumThenValid", {Join({{0x02, 0x05, 0x41, 0xB9, 0x03}, Status})}, {Status}, 0},
        {"WrongChecksumThenTheSameValid",
         {Join({{0x02, 0x05, 0x41, 0xB9, 0x03}, AuthRequest})},
         {AuthRequest},
         0},
        {"WrongEndByteThenValid", {Join({{0x02, 0x05, 0x41, 0xB8, 0x04}, Status})}, {Status}, 0},
        {"WrongEndByteThenTheSameValid",
         {Join({{0x02, 0x05, 0x41, 0xB8, 0x04}, AuthRequest})},
         {AuthRequest},
         0},
        {"LengthAbove22DroppedAtOnce", {{0x02, 0x17}}, {}, 0},
        {"LengthAbove22ThenValid", {Join({{0x02, 0x17}, AuthRequest})}, {AuthRequest}, 0},
        {"Length3HeldUntilThirdByte", {{0x02, 0x03}}, {}, 2},
        {"Length3RejectedOnThirdByte", {{0x02, 0x03}, {0x41}}, {}, 0},
        {"StartByteInsideBadHead", {{0x02, 0x02, 0x04, 0xFA, 0x03}}, {{0x02, 0x04, 0xFA, 0x03}}, 0},
        {"Length4FrameIsDelivered", {{0x02, 0x04, 0xFA, 0x03}}, {{0x02, 0x04, 0xFA, 0x03}}, 0},
        {"StrayHeadHoldsBackTheRest", {Join({{0x02, 0x10}, AuthRequest})}, {}, 7},
        {"StrayHeadHoldsBackUntilAnnouncedLength",
         {{0x02, 0x10}, AuthRequest, ParserBytes(9, 0x00)},
         {AuthRequest},
         0},
        {"LoneStartByteStays", {{0x02}}, {}, 1},
        {"LoneOtherByteStays", {{0x55}}, {}, 1},
        {"Length0And1Rejected", {{0x02, 0x00, 0x02, 0x01}, AuthRequest}, {AuthRequest}, 0},
        {"MaximumLength22",
         {Join({{0x02, 0x16, 0x4E, 0x01}, ParserBytes(16, 'A'), {0x89, 0x03}})},
         {Join({{0x02, 0x16, 0x4E, 0x01}, ParserBytes(16, 'A'), {0x89, 0x03}})},
         0},
        {"LongestNameFrame", {LongestName}, {LongestName}, 0},
        {"Nothing", {}, {}, 0},
    };
    return cases;
}

// FrameInTwoChunks, with chunks of 3 and 5 bytes, becomes the 8 bytes of Status.
ParserBytes StreamOf(const ParserCase& test) {
    ParserBytes stream;
    for (const ParserBytes& chunk : test.Chunks)
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    return stream;
}

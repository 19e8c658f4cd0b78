#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using ParserBytes = std::vector<uint8_t>;

// The receive parser's edge cases: the chunks as the socket hands them over, the frames that
// must come out (nothing else), and the bytes left held at the end. The parser's own tests and
// those of everything built on it (the frame decoder of vm201ctl) run the same table.
struct ParserCase {
    const char* Name;
    std::vector<ParserBytes> Chunks;
    std::vector<ParserBytes> Frames;
    int LeftInBuffer;
};

const std::vector<ParserCase>& ParserCases();

// All the chunks one after the other.
ParserBytes StreamOf(const ParserCase& test);

inline void PrintTo(const ParserCase& test, std::ostream* out) {
    *out << test.Name;
}

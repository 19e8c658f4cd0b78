// The receive path under callgrind: 8-byte status frames fed in socket-sized chunks through
// one way of taking frames, inside RunReceivePath, which scripts/bench counts alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*RunReceivePath*').
//
//   bench_receive_instructions next|into|splitter [FRAMES] [--mixed]
//
// Prints "frames N": the instructions counted divided by N are the cost of one frame.
// --mixed feeds the benchmark's mixed stream instead (names, junk), FRAMES ignored.
#include "Parser.h"
#include "PlainSplitter.h"
#include "Streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the compiler from dropping what a frame is read for.
volatile uint8_t LastCommand;

template <typename FeedChunk> void EachChunk(const Stream& stream, FeedChunk&& feed) {
    for (size_t offset = 0; offset < stream.bytes.size(); offset += ChunkSize)
        feed(stream.bytes.data() + offset,
             static_cast<int>(std::min(ChunkSize, stream.bytes.size() - offset)));
}

[[gnu::noinline]] int64_t RunReceivePath(const char* path, const Stream& stream) {
    int64_t frames = 0;
    if (std::strcmp(path, "next") == 0) {
        TVM201Parser parser;
        EachChunk(stream, [&](const uint8_t* chunk, int length) {
            parser.Feed(chunk, length);
            while (auto packet = parser.Next()) {
                LastCommand = packet->Command();
                ++frames;
            }
        });
    } else if (std::strcmp(path, "into") == 0) {
        TVM201Parser parser;
        TVM201Packet packet;
        EachChunk(stream, [&](const uint8_t* chunk, int length) {
            parser.Feed(chunk, length);
            while (parser.Next(packet)) {
                LastCommand = packet.Command();
                ++frames;
            }
        });
    } else {
        PlainSplitter splitter;
        EachChunk(stream, [&](const uint8_t* chunk, int length) {
            splitter.Feed(chunk, length, [&](const uint8_t* frame, int) {
                LastCommand = frame[2];
                ++frames;
            });
        });
    }
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
    const bool mixed = argc > 3 && std::strcmp(argv[3], "--mixed") == 0;
    if ((std::strcmp(path, "next") != 0 && std::strcmp(path, "into") != 0 &&
         std::strcmp(path, "splitter") != 0) ||
        count < 1) {
        std::fputs("usage: bench_receive_instructions next|into|splitter [FRAMES] [--mixed]\n",
                   stderr);
        return 2;
    }
    const Stream stream = mixed ? MixedStream() : StatusStream(count);
    const int64_t frames = RunReceivePath(path, stream);
    if (frames != stream.frames) {
        std::fprintf(stderr, "bench_receive_instructions: %lld frames of %lld\n",
                     static_cast<long long>(frames), static_cast<long long>(stream.frames));
        return 1;
    }
    std::printf("frames %lld\n", static_cast<long long>(frames));
    return 0;
}

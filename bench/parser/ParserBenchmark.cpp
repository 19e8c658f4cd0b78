// The parser's throughput on a realistic stream (status and name frames with some junk) fed
// in socket-sized chunks, both ways of taking frames out of it, beside a plain frame splitter
// that makes the same checks as the floor.
#include "Parser.h"
#include "PlainSplitter.h"
#include "Streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const Stream& TheStream() {
    static const Stream stream = MixedStream();
    return stream;
}

// Runs feed(chunk, length) over the stream in socket-sized chunks; frames counts what it took.
template <typename FeedChunk>
void RunStream(benchmark::State& state, const int64_t& frames, FeedChunk&& feed) {
    const Stream& stream = TheStream();
    for (auto _ : state)
        for (size_t offset = 0; offset < stream.bytes.size(); offset += ChunkSize)
            feed(stream.bytes.data() + offset,
                 static_cast<int>(std::min(ChunkSize, stream.bytes.size() - offset)));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.bytes.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Next() as most callers use it: a packet of its own for each frame.
void BM_ParserFeedAndNext(benchmark::State& state) {
    int64_t frames = 0;
    TVM201Parser parser;
    RunStream(state, frames, [&](const uint8_t* chunk, int length) {
        parser.Feed(chunk, length);
        while (auto packet = parser.Next()) {
            benchmark::DoNotOptimize(packet->Command());
            ++frames;
        }
    });
}
BENCHMARK(BM_ParserFeedAndNext);

// Next(into) as the connection uses it: one packet for every frame of a read.
void BM_ParserFeedAndNextInto(benchmark::State& state) {
    int64_t frames = 0;
    TVM201Parser parser;
    TVM201Packet packet;
    RunStream(state, frames, [&](const uint8_t* chunk, int length) {
        parser.Feed(chunk, length);
        while (parser.Next(packet)) {
            benchmark::DoNotOptimize(packet.Command());
            ++frames;
        }
    });
}
BENCHMARK(BM_ParserFeedAndNextInto);

void BM_SplitterFloor(benchmark::State& state) {
    int64_t frames = 0;
    PlainSplitter splitter;
    RunStream(state, frames, [&](const uint8_t* chunk, int length) {
        splitter.Feed(chunk, length, [&](const uint8_t* frame, int) {
            benchmark::DoNotOptimize(frame[2]);
            ++frames;
        });
    });
}
BENCHMARK(BM_SplitterFloor);

} // namespace

BENCHMARK_MAIN();

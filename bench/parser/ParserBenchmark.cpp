// The parser's throughput on a realistic stream (status and name frames with some junk) fed
// in socket-sized chunks, beside memcpy of the same chunks as the floor.
#include "Parser.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t ChunkSize = 1023;

void AppendFrame(std::vector<uint8_t>& stream, uint8_t command, std::vector<uint8_t> data) {
    const TVM201Packet packet = MakeFrame(command, data);
    stream.insert(stream.end(), packet.RawData.begin(), packet.RawData.begin() + packet.Size());
}

struct Stream {
    std::vector<uint8_t> bytes;
    int64_t frames = 0;
};

Stream MakeStream() {
    Stream stream;
    for (int round = 0; round < 4000; ++round) {
        AppendFrame(stream.bytes, 'S',
                    {static_cast<uint8_t>(round), 0, static_cast<uint8_t>(round & 1)});
        ++stream.frames;
        if (round % 10 == 0) {
            AppendFrame(stream.bytes, 'N',
                        {static_cast<uint8_t>(1 + round % 9), 'P', 'u', 'm', 'p', ' ', '2'});
            ++stream.frames;
        }
        if (round % 25 == 0)
            stream.bytes.insert(stream.bytes.end(), {0x00, 0xFF, 0x7E, 0x13});
    }
    return stream;
}

const Stream& TheStream() {
    static const Stream stream = MakeStream();
    return stream;
}

void BM_ParserFeedAndNext(benchmark::State& state) {
    const Stream& stream = TheStream();
    int64_t frames = 0;
    for (auto _ : state) {
        TVM201Parser parser;
        for (size_t offset = 0; offset < stream.bytes.size(); offset += ChunkSize) {
            const size_t length = std::min(ChunkSize, stream.bytes.size() - offset);
            parser.Feed(stream.bytes.data() + offset, static_cast<int>(length));
            while (auto packet = parser.Next()) {
                benchmark::DoNotOptimize(packet->Command());
                ++frames;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.bytes.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParserFeedAndNext);

void BM_MemcpyFloor(benchmark::State& state) {
    const Stream& stream = TheStream();
    std::vector<uint8_t> target(ChunkSize + 1);
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.bytes.size(); offset += ChunkSize) {
            const size_t length = std::min(ChunkSize, stream.bytes.size() - offset);
            std::memcpy(target.data(), stream.bytes.data() + offset, length);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.bytes.size()));
}
BENCHMARK(BM_MemcpyFloor);

} // namespace

BENCHMARK_MAIN();

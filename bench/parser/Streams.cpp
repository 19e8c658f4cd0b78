/*
 * Builds the byte streams that benchmarks feed to a frame reader, appending whole frames and
 * counting them as it goes. That count is what a reader's own total can be checked against.
 */
#include "Streams.h"

namespace {

void AppendFrame(Stream& stream, uint8_t command, const std::vector<uint8_t>& data) {
    const TVM201Packet packet = MakeFrame(command, data);
    stream.bytes.insert(stream.bytes.end(), packet.RawData.begin(),
                        packet.RawData.begin() + packet.Size());
    ++stream.frames;
}

} // namespace

Stream MixedStream() {
    Stream stream;
    for (int round = 0; round < 4000; ++round) {
        AppendFrame(stream, 'S', {static_cast<uint8_t>(round), 0, static_cast<uint8_t>(round & 1)});
        if (round % 10 == 0)
            AppendFrame(stream, 'N',
                        {static_cast<uint8_t>(1 + round % 9), 'P', 'u', 'm', 'p', ' ', '2'});
        // Junk does not raise the frame count, which ends at 4000 status plus 400 name frames,
        // 4400.
        if (round % 25 == 0)
            stream.bytes.insert(stream.bytes.end(), {0x00, 0xFF, 0x7E, 0x13});
    }
    return stream;
}

Stream StatusStream(int count) {
    Stream stream;
    for (int index = 0; index < count; ++index)
        AppendFrame(stream, 'S', {static_cast<uint8_t>(index), 0, static_cast<uint8_t>(index & 1)});
    return stream;
}

// Feeds arbitrary bytes in arbitrary chunks, draining after each chunk as the connection does,
// and checks what the parser promises: every frame it delivers passes the head test, nothing
// it holds exceeds its buffer, and nothing crashes. A second parser fed the same chunks hands
// its frames out into one reused packet and sometimes stops draining early, so the offset
// and the move to the front meet bytes still pending; it must deliver the same frames.
#include "Exceptions.h"
#include "Parser.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void CheckFrame(const TVM201Packet& packet) {
    const int size = packet.Size();
    if (size < 4 || size > MaximumFrameSize)
        std::abort();
    const uint8_t* bytes = packet.RawData.data();
    if (bytes[0] != FrameStart || bytes[size - 1] != FrameEnd)
        std::abort();
    if (bytes[size - 2] != Checksum(bytes, size - 2))
        std::abort();
    for (size_t index = static_cast<size_t>(size); index < packet.RawData.size(); ++index)
        if (bytes[index] != 0)
            std::abort();
}

void Append(std::vector<uint8_t>& frames, const TVM201Packet& packet) {
    frames.insert(frames.end(), packet.RawData.begin(), packet.RawData.begin() + packet.Size());
}

// Feeds the chunk; false when the parser refused it, which it may only do when full.
bool FeedChecked(TVM201Parser& parser, const uint8_t* data, size_t length) {
    try {
        parser.Feed(data, static_cast<int>(length));
        return true;
    } catch (const Exception&) {
        if (parser.BufferFill() + static_cast<int>(length) <= TVM201Parser::BufferSize)
            std::abort();
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TVM201Parser parser;
    TVM201Parser partial;
    TVM201Packet reused;
    std::vector<uint8_t> frames;
    std::vector<uint8_t> partialFrames;
    bool partialLostBytes = false;
    size_t position = 0;
    while (position < size) {
        // The first byte of each step chooses the chunk length (up to one socket read).
        const uint8_t step = data[position];
        const size_t wanted = 1 + (static_cast<size_t>(step) * 4) % 1023;
        ++position;
        const size_t length = std::min(wanted, size - position);
        FeedChecked(parser, data + position, length);
        if (!FeedChecked(partial, data + position, length))
            partialLostBytes = true;
        position += length;
        while (auto packet = parser.Next()) {
            CheckFrame(*packet);
            Append(frames, *packet);
        }
        if (parser.BufferFill() < 0 || parser.BufferFill() > TVM201Parser::BufferSize)
            std::abort();
        // Drained, at most the start of one frame remains.
        if (parser.BufferFill() > MaximumFrameSize - 1)
            std::abort();
        // The low bits of the same byte: on one step in four, take at most one frame.
        const bool drainAll = (step & 3) != 0;
        while (partial.Next(reused)) {
            CheckFrame(reused);
            Append(partialFrames, reused);
            if (!drainAll)
                break;
        }
        if (partial.BufferFill() < 0 || partial.BufferFill() > TVM201Parser::BufferSize)
            std::abort();
    }
    while (partial.Next(reused)) {
        CheckFrame(reused);
        Append(partialFrames, reused);
    }
    // What is left over may differ (a lone byte that is not a start byte waits for a second
    // one before it is skipped); the frames may not.
    if (!partialLostBytes && partialFrames != frames)
        std::abort();
    return 0;
}

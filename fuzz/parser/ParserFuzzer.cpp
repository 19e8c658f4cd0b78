// Feeds arbitrary bytes in arbitrary chunks, draining after each chunk as the connection does,
// and checks what the parser promises: every frame it delivers passes the head test, nothing
// it holds exceeds its buffer, and nothing crashes.
#include "Exceptions.h"
#include "Parser.h"

#include <cstdlib>
#include <cstring>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TVM201Parser parser;
    size_t position = 0;
    while (position < size) {
        // The first byte of each step chooses the chunk length (up to one socket read).
        const size_t wanted = 1 + (static_cast<size_t>(data[position]) * 4) % 1023;
        ++position;
        const size_t length = std::min(wanted, size - position);
        try {
            parser.Feed(data + position, static_cast<int>(length));
        } catch (const Exception&) {
            if (parser.BufferFill() + static_cast<int>(length) <= TVM201Parser::BufferSize)
                std::abort();
        }
        position += length;
        while (auto packet = parser.Next())
            CheckFrame(*packet);
        if (parser.BufferFill() < 0 || parser.BufferFill() > TVM201Parser::BufferSize)
            std::abort();
        // Drained, at most the start of one frame remains.
        if (parser.BufferFill() > MaximumFrameSize - 1)
            std::abort();
    }
    return 0;
}

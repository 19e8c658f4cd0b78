// Feeds arbitrary bytes in arbitrary chunks, draining after each chunk as the connection does,
// and checks what the parser promises: it delivers exactly the frames that the frame rules,
// written out independently over the whole stream, find in it, in order; nothing it holds
// exceeds its buffer; and nothing crashes.
#include "Exceptions.h"
#include "FrameModel.h"
#include "Parser.h"

#include <QByteArray>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The bytes past a delivered frame are zero, as a new packet's are.
void CheckPadding(const TVM201Packet& packet) {
    for (size_t index = static_cast<size_t>(packet.Size()); index < packet.RawData.size(); ++index)
        if (packet.RawData[index] != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TVM201Parser parser;
    QByteArray stream;
    std::vector<std::string> delivered;
    size_t position = 0;
    while (position < size) {
        // The first byte of each step chooses the chunk length (up to one socket read).
        const size_t wanted = 1 + (static_cast<size_t>(data[position]) * 4) % 1023;
        ++position;
        const size_t length = std::min(wanted, size - position);
        try {
            parser.Feed(data + position, static_cast<int>(length));
        } catch (const Exception&) {
            // Drained after every chunk, the parser never holds enough for a chunk to overflow.
            std::abort();
        }
        stream.append(reinterpret_cast<const char*>(data + position),
                      static_cast<qsizetype>(length));
        position += length;
        while (auto packet = parser.Next()) {
            CheckPadding(*packet);
            delivered.push_back(HexText(
                QByteArray(reinterpret_cast<const char*>(packet->RawData.data()), packet->Size())));
        }
        if (parser.BufferFill() < 0 || parser.BufferFill() > TVM201Parser::BufferSize)
            std::abort();
        // Drained, at most the start of one frame remains.
        if (parser.BufferFill() > MaximumFrameSize - 1)
            std::abort();
    }
    if (delivered != ModelFrames(stream))
        std::abort();
    return 0;
}

// Feeds arbitrary bytes in arbitrary chunks, draining after each chunk as the connection does,
// and checks what the parser promises: it delivers exactly the frames that the frame rules,
// written out independently over the whole stream, find in it, in order; nothing it holds
// exceeds its buffer; and nothing crashes. A second parser fed the same chunks hands its
// frames out into one reused packet and sometimes stops draining early, so the offset and the
// move to the front meet bytes still pending; it must deliver the same frames.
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

std::string Text(const TVM201Packet& packet) {
    return HexText(QByteArray(reinterpret_cast<const char*>(packet.RawData.data()), packet.Size()));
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
    QByteArray stream;
    std::vector<std::string> delivered;
    std::vector<std::string> partialDelivered;
    bool partialLostBytes = false;
    size_t position = 0;
    while (position < size) {
        // The first byte of each step chooses the chunk length (up to one socket read).
        const uint8_t step = data[position];
        const size_t wanted = 1 + (static_cast<size_t>(step) * 4) % 1023;
        ++position;
        const size_t length = std::min(wanted, size - position);
        // Drained after every chunk, the parser never holds enough for a chunk to overflow.
        if (!FeedChecked(parser, data + position, length))
            std::abort();
        if (!FeedChecked(partial, data + position, length))
            partialLostBytes = true;
        stream.append(reinterpret_cast<const char*>(data + position),
                      static_cast<qsizetype>(length));
        position += length;
        while (auto packet = parser.Next()) {
            CheckPadding(*packet);
            delivered.push_back(Text(*packet));
        }
        if (parser.BufferFill() < 0 || parser.BufferFill() > TVM201Parser::BufferSize)
            std::abort();
        // Drained, at most the start of one frame remains.
        if (parser.BufferFill() > MaximumFrameSize - 1)
            std::abort();
        // The low bits of the same byte: on one step in four, take at most one frame.
        const bool drainAll = (step & 3) != 0;
        while (partial.Next(reused)) {
            CheckPadding(reused);
            partialDelivered.push_back(Text(reused));
            if (!drainAll)
                break;
        }
        if (partial.BufferFill() < 0 || partial.BufferFill() > TVM201Parser::BufferSize)
            std::abort();
    }
    while (partial.Next(reused)) {
        CheckPadding(reused);
        partialDelivered.push_back(Text(reused));
    }
    if (delivered != ModelFrames(stream))
        std::abort();
    // What is left over may differ (a lone byte that is not a start byte waits for a second
    // one before it is skipped); the frames may not.
    if (!partialLostBytes && partialDelivered != delivered)
        std::abort();
    return 0;
}

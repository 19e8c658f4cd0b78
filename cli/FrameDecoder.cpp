/*
 * Turns raw bytes into lines of hexadecimal frames: DecodeStream reads a descriptor block by
 * block, Feed passes each block through the parser, and the finished frames are printed. The
 * parser lives as long as the decoder, so a frame split between two reads is completed by the
 * later one.
 */
#include "FrameDecoder.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

std::vector<std::string> FrameDecoder::Feed(const uint8_t* data, size_t length) {
    std::vector<std::string> frames;
    while (length > 0) {
        // 2500 bytes, for example, go in as 1023, 1023 and 454.
        const int count = static_cast<int>(std::min<size_t>(length, ChunkSize));
        FParser.Feed(data, count);
        while (auto packet = FParser.Next())
            frames.push_back(packet->ToString());
        data += count;
        length -= static_cast<size_t>(count);
    }
    return frames;
}

bool DecodeStream(int inputDescriptor, std::FILE* output) {
    FrameDecoder decoder;
    uint8_t buffer[FrameDecoder::ChunkSize];
    for (;;) {
        const ssize_t count = ::read(inputDescriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        // At the end of the input, a frame still incomplete in the parser is dropped without a
        // line.
        if (count == 0)
            return true;
        for (std::string& frame : decoder.Feed(buffer, static_cast<size_t>(count))) {
            // The frame's text form ends with a space after each byte; a line does not.
            if (!frame.empty() && frame.back() == ' ')
                frame.pop_back();
            frame += '\n';
            std::fputs(frame.c_str(), output);
        }
        if (std::fflush(output) != 0)
            return false;
    }
}

#include "FrameDecoder.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

std::vector<std::string> FrameDecoder::Feed(const uint8_t* data, size_t length) {
    std::vector<std::string> frames;
    while (length > 0) {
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
        if (count == 0)
            return true;
        for (const std::string& frame : decoder.Feed(buffer, static_cast<size_t>(count))) {
            std::fputs(frame.c_str(), output);
            std::fputc('\n', output);
        }
        if (std::fflush(output) != 0)
            return false;
    }
}

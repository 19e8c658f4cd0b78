#include "FrameLog.h"

#include "CardVocabulary.h"

std::string FrameLogText(const TVM201Packet& frame) {
    if (frame.Command() != CommandPassword)
        return frame.ToString();
    std::string text = frame.ToString();
    // Each byte is three characters; mask from the first data byte to the checksum.
    const int size = frame.Size();
    for (int index = 3; index <= size - 2; ++index)
        text.replace(static_cast<size_t>(index) * 3, 2, "**");
    return text;
}

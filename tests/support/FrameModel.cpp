/*
 * Finds the frames in a captured byte stream by a plain walk over the whole of it, and makes
 * random captures to walk over. ModelFrames looks for start bytes, lets ValidFrameAt judge each
 * candidate and returns the accepted ones as hex text. RandomCapture joins pieces from Frame, some
 * damaged on purpose, until the size is reached. Damaged pieces can run into their neighbours, so
 * the frames a capture holds are known only after ModelFrames has walked it.
 */
#include "FrameModel.h"

namespace {

uint8_t At(const QByteArray& bytes, qsizetype index) {
    return static_cast<uint8_t>(bytes[index]);
}

// The caller has made sure that a length of up to 22 fits in the capture; a longer one is turned
// away before any byte is read. The sum takes in the checksum but not the end byte: for 02 05 41
// B8 03 it is 2 + 5 + 65 + 184 = 256, which passes.
bool ValidFrameAt(const QByteArray& capture, qsizetype position, int length) {
    if (length < 4 || length > 22)
        return false;
    unsigned sum = 0;
    for (qsizetype index = position; index < position + length - 1; ++index)
        sum += At(capture, index);
    return sum % 256 == 0 && At(capture, position + length - 1) == 0x03;
}

QByteArray Frame(std::mt19937& random, int dataLength) {
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray frame;
    frame.append('\x02');
    frame.append(static_cast<char>(dataLength + 5));
    frame.append(static_cast<char>(byte(random)));
    for (int index = 0; index < dataLength; ++index)
        frame.append(static_cast<char>(byte(random)));
    unsigned sum = 0;
    for (char value : frame)
        sum += static_cast<uint8_t>(value);
    frame.append(static_cast<char>((256 - sum % 256) % 256));
    frame.append('\x03');
    return frame;
}

} // namespace

std::vector<std::string> ModelFrames(const QByteArray& capture) {
    std::vector<std::string> frames;
    const qsizetype size = capture.size();
    qsizetype position = 0;
    while (position + 1 < size) {
        const bool startsFrame = At(capture, position) == 0x02;
        const int length = At(capture, position + 1);
        // Only a length of up to 22 may wait for missing bytes; 23 or more goes on to the search
        // below, or it would hide the valid frames behind it.
        if (startsFrame && length <= 22 && position + length > size)
            break;
        if (startsFrame && ValidFrameAt(capture, position, length)) {
            frames.push_back(HexText(capture.mid(position, length)));
            position += length;
            continue;
        }
        // Skips the start byte alone, not the announced length, as a frame may begin inside the
        // rejected bytes: 02 02 04 FA 03 fails with length 2, yet holds 02 04 FA 03.
        const qsizetype nextStart = capture.indexOf('\x02', position + 1);
        position = nextStart < 0 ? size : nextStart;
    }
    return frames;
}

QByteArray RandomCapture(std::mt19937& random, int minimumSize) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> dataLength(0, 17);
    std::uniform_int_distribution<int> kind(0, 9);
    QByteArray capture;
    while (capture.size() < minimumSize) {
        QByteArray piece = Frame(random, dataLength(random));
        // Kinds 6 to 9 leave the piece valid, about four in ten.
        switch (kind(random)) {
        case 0: // wrong checksum
            piece[piece.size() - 2] = static_cast<char>(piece[piece.size() - 2] ^ 0x01);
            break;
        case 1: { // wrong end byte
            const int end = byte(random);
            piece[piece.size() - 1] = static_cast<char>(end == 3 ? 4 : end);
            break;
        }
        case 2: // a length the receiver never accepts, or one too short for any frame
            piece[1] = static_cast<char>(std::uniform_int_distribution<int>(0, 1)(random) == 0
                                             ? std::uniform_int_distribution<int>(23, 255)(random)
                                             : std::uniform_int_distribution<int>(0, 3)(random));
            break;
        case 3: // cut off
            piece.truncate(std::uniform_int_distribution<int>(1, piece.size() - 1)(random));
            break;
        case 4: { // junk, often with start and end bytes in it
            piece.clear();
            const int count = std::uniform_int_distribution<int>(1, 12)(random);
            for (int index = 0; index < count; ++index)
                piece.append(
                    static_cast<char>(byte(random) < 64 ? 2 + byte(random) % 2 : byte(random)));
            break;
        }
        case 5: // a stray start byte with a small length just before a frame
            piece.prepend(QByteArray(1, '\x02') +
                          QByteArray(1, static_cast<char>(
                                            std::uniform_int_distribution<int>(3, 22)(random))));
            break;
        default: // a valid frame
            break;
        }
        capture += piece;
    }
    return capture;
}

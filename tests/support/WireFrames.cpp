/*
 * Turns raw wire bytes into packets, byte strings or readable text for tests, and builds sign-in
 * frames. FrameSplitter keeps its parser between calls; the free functions use a new one each
 * time, so a frame cut off at the end is left out.
 */
#include "WireFrames.h"

#include "FakeCard.h"

std::vector<TVM201Packet> FrameSplitter::Feed(const QByteArray& bytes) {
    std::vector<TVM201Packet> frames;
    // In pieces the parser's buffer holds, drained after each.
    constexpr qsizetype Piece = 1000;
    // 2500 bytes go in as 1000, 1000 and 500; a frame across a boundary completes with the next
    // piece.
    for (qsizetype offset = 0; offset < bytes.size(); offset += Piece) {
        const QByteArray piece = bytes.mid(offset, Piece);
        FParser.Feed(reinterpret_cast<const uint8_t*>(piece.constData()),
                     static_cast<int>(piece.size()));
        while (auto frame = FParser.Next())
            frames.push_back(*frame);
    }
    return frames;
}

QByteArray BytesOf(const TVM201Packet& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.RawData.data()), frame.Size());
}

QList<QByteArray> SplitFrames(const QByteArray& bytes) {
    QList<QByteArray> frames;
    for (const TVM201Packet& frame : FrameSplitter().Feed(bytes))
        frames.append(BytesOf(frame));
    return frames;
}

QStringList FramesIn(const QByteArray& bytes) {
    QStringList frames;
    for (const TVM201Packet& frame : FrameSplitter().Feed(bytes))
        frames.append(QString::fromStdString(frame.ToString()));
    return frames;
}

QByteArray SignInField(const QByteArray& text) {
    // "admin" becomes its five letters and four zero bytes; a tenth byte is dropped.
    return text.left(9).leftJustified(9, '\0');
}

QByteArray SignInFrame(char command, const QByteArray& text) {
    return FakeCard::Frame(command, SignInField(text));
}

#pragma once

#include "Packet.h"
#include "Parser.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vector>

// Cuts bytes into frames with the project's parser, the way a client reads the card: the
// bytes may come in any pieces, a frame cut off stays pending until its rest arrives, and
// bytes that are no frame are dropped.
class FrameSplitter {
public:
    // The frames these bytes completed, in order.
    std::vector<TVM201Packet> Feed(const QByteArray& bytes);
    // Bytes held that have not formed a frame (yet).
    int BytesPending() const { return FParser.BufferFill(); }

private:
    TVM201Parser FParser;
};

QByteArray BytesOf(const TVM201Packet& frame);
// Every frame in the bytes, as wire bytes.
QList<QByteArray> SplitFrames(const QByteArray& bytes);
// "02 06 4F 01 A8 03 ", one entry per frame in the bytes, in order.
QStringList FramesIn(const QByteArray& bytes);

// The nine bytes a user name or password travels in: the text cut to nine bytes, zero-padded.
QByteArray SignInField(const QByteArray& text);
// A 'U' (user name) or 'W' (password) frame carrying the text.
QByteArray SignInFrame(char command, const QByteArray& text);

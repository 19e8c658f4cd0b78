/*
 * Runs captured bytes through one receive parser in pieces of up to 1000 and returns the text of
 * each packet it delivers, in order.
 */
#include "CtlProcess.h"

#include "Parser.h"

QStringList FramesIn(const QByteArray& bytes) {
    TVM201Parser parser;
    QStringList frames;
    for (qsizetype offset = 0; offset < bytes.size(); offset += 1000) {
        const QByteArray chunk = bytes.mid(offset, 1000);
        parser.Feed(reinterpret_cast<const uint8_t*>(chunk.constData()),
                    static_cast<int>(chunk.size()));
        while (auto packet = parser.Next())
            frames.append(QString::fromStdString(packet->ToString()));
    }
    return frames;
}

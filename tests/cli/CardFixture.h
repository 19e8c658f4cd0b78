#pragma once

#include "CardFrames.h"
#include "CardResponder.h"
#include "CtlProcess.h"
#include "FakeCard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A fake card that answers like a card, and vm201ctl pointed at it.
class CardFixture : public ::testing::Test {
protected:
    CardFixture() : Responder(Card) {}

    // -c and -p of the fake card, then the arguments.
    static QStringList AtCard(const FakeCard& card, const QStringList& arguments) {
        return QStringList{QStringLiteral("-c"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(card.Port())} +
               arguments;
    }
    QStringList AtCard(const QStringList& arguments) const { return AtCard(Card, arguments); }

    // Every frame the card received, one entry each; the bytes must be nothing but frames.
    static QStringList ReceivedFrames(const FakeCard& card) {
        const QStringList frames = FramesIn(card.Received());
        qsizetype bytes = 0;
        for (const QString& frame : frames)
            bytes += frame.size() / 3;
        EXPECT_EQ(bytes, card.Received().size()) << "bytes that are no frame reached the card";
        return frames;
    }
    QStringList ReceivedFrames() const { return ReceivedFrames(Card); }

    QString ErrorText() { return QString::fromUtf8(Ctl.StandardError()); }

    FakeCard Card;
    CardResponder Responder;
    CtlProcess Ctl;
};

#include "SimCard.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

// The first line is the state answering our request; after it, one line per change, made by
// another client of the card and by its input.
TEST(Watch, PrintsEveryChangeUntilInterrupted) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        SimCard card;
        card.Prepare({"on", "1"});
        CtlProcess ctl;
        ctl.Start(card.At({"watch"}));
        ASSERT_TRUE(ctl.WaitForOutputLines(1)) << ctl.StandardError().toStdString();
        card.Prepare({"on", "2"});
        ASSERT_TRUE(ctl.WaitForOutputLines(2)) << ctl.StandardOutput().toStdString();
        card.Prepare({"timer-on", "2"});
        ASSERT_TRUE(ctl.WaitForOutputLines(3)) << ctl.StandardOutput().toStdString();
        card.Console("input on");
        ASSERT_TRUE(ctl.WaitForOutputLines(4)) << ctl.StandardOutput().toStdString();
        EXPECT_EQ(ctl.OutputLines(),
                  (QStringList{"on: 1  timer: -  input: off", "on: 1 2  timer: -  input: off",
                               "on: 1 2  timer: 2  input: off", "on: 1 2  timer: 2  input: on"}));
        ctl.Signal(signalNumber);
        ASSERT_TRUE(ctl.WaitForExit());
        EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.StandardError().toStdString();
        EXPECT_TRUE(ctl.StandardError().isEmpty()) << ctl.StandardError().toStdString();
        EXPECT_EQ(card.ReceivedFrames(2), QStringList{StatusRequest()});
    }
}

// A status that repeats the last one prints no line. vm201-sim sends a status to a watcher only
// when the state changed, so a raw fake card plays this one: it greets, answers the request,
// then repeats itself before it changes.
TEST(Watch, ARepeatedStatusPrintsNoLine) {
    FakeCard card;
    CtlProcess ctl;
    ctl.Start({"-c", "127.0.0.1", "-p", QString::number(card.Port()), "watch"});
    ASSERT_TRUE(card.WaitForClient());
    card.Send(FakeCard::StatusFrame(0x01));
    ASSERT_TRUE(card.WaitForBytes(static_cast<int>(FakeCard::Frame('R').size())));
    card.Send(FakeCard::StatusFrame(0x01));
    ASSERT_TRUE(ctl.WaitForOutputLines(1)) << ctl.StandardError().toStdString();
    card.Send(FakeCard::StatusFrame(0x01)); // the same again: no line
    card.Send(FakeCard::StatusFrame(0x03)); // relay 2 switched on: the fence
    ASSERT_TRUE(ctl.WaitForOutputLines(2)) << ctl.StandardOutput().toStdString();
    EXPECT_EQ(ctl.OutputLines(),
              (QStringList{"on: 1  timer: -  input: off", "on: 1 2  timer: -  input: off"}));
    ctl.Signal(SIGINT);
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.StandardError().toStdString();
    // Its close is the fence behind its last frame.
    ASSERT_TRUE(card.WaitForClientGone());
    EXPECT_EQ(FramesIn(card.Received()), QStringList{StatusRequest()});
}

TEST(Watch, PrintsOneJsonObjectPerLine) {
    SimCard card({"--input-name", "Door"});
    CtlProcess ctl;
    ctl.Start(card.At({"--json", "watch"}));
    ASSERT_TRUE(ctl.WaitForOutputLines(1)) << ctl.StandardError().toStdString();
    card.Console("input on");
    ASSERT_TRUE(ctl.WaitForOutputLines(2));
    const QStringList lines = ctl.OutputLines();
    for (const QString& line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.object().contains(QStringLiteral("relays")));
    }
    const QJsonObject input =
        QJsonDocument::fromJson(lines[1].toUtf8()).object()[QStringLiteral("input")].toObject();
    EXPECT_EQ(input[QStringLiteral("name")], QStringLiteral("Door"));
    EXPECT_EQ(input[QStringLiteral("on")], true);
    ctl.Signal(SIGINT);
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.ExitStatus(), 0);
}

// The greeting is nine names and a status, the answer to the request the eleventh frame: the
// card closes the connection right after the first line.
TEST(Watch, EndsWithThreeWhenTheCardCloses) {
    SimCard card({"--drop-after", "11"});
    CtlProcess ctl;
    ctl.Start(card.At({"watch"}));
    ASSERT_TRUE(ctl.WaitForExit());
    EXPECT_EQ(ctl.OutputLines(), QStringList{"on: -  timer: -  input: off"});
    EXPECT_EQ(ctl.ExitStatus(), 3);
    EXPECT_NE(ctl.StandardError().indexOf("the card closed the connection"), -1)
        << ctl.StandardError().toStdString();
}

} // namespace

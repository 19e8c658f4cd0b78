#include "CardFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

using Watch = CardFixture;

// The first line is the state answering our request; after it, one line per change.
TEST_F(Watch, PrintsEveryChangeUntilInterrupted) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        FakeCard card;
        CardResponder responder(card);
        responder.RelaysOn = 0x01;
        CtlProcess ctl;
        ctl.Start(AtCard(card, {"watch"}));
        ASSERT_TRUE(ctl.WaitForOutputLines(1)) << ctl.StandardError().toStdString();
        card.Send(FakeCard::StatusFrame(0x01));       // the same again: no line
        card.Send(FakeCard::StatusFrame(0x03));       // relay 2 switched on
        card.Send(FakeCard::StatusFrame(0x03, 0x02)); // its timer
        card.Send(FakeCard::StatusFrame(0x03, 0x02, 1));
        ASSERT_TRUE(ctl.WaitForOutputLines(4)) << ctl.StandardOutput().toStdString();
        EXPECT_EQ(ctl.OutputLines(),
                  (QStringList{"on: 1  timer: -  input: off", "on: 1 2  timer: -  input: off",
                               "on: 1 2  timer: 2  input: off", "on: 1 2  timer: 2  input: on"}));
        ctl.Signal(signalNumber);
        ASSERT_TRUE(ctl.WaitForExit());
        EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.StandardError().toStdString();
        EXPECT_TRUE(ctl.StandardError().isEmpty()) << ctl.StandardError().toStdString();
        EXPECT_EQ(ReceivedFrames(card), QStringList{StatusRequest()});
    }
}

TEST_F(Watch, PrintsOneJsonObjectPerLine) {
    Ctl.Start(AtCard({"--json", "watch"}));
    ASSERT_TRUE(Ctl.WaitForOutputLines(1)) << ErrorText().toStdString();
    Card.Send(FakeCard::NameFrame(9, "Door") + FakeCard::StatusFrame(0, 0, 1));
    ASSERT_TRUE(Ctl.WaitForOutputLines(2));
    const QStringList lines = Ctl.OutputLines();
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
    Ctl.Signal(SIGINT);
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0);
}

TEST_F(Watch, EndsWithThreeWhenTheCardCloses) {
    Ctl.Start(AtCard({"watch"}));
    ASSERT_TRUE(Ctl.WaitForOutputLines(1)) << ErrorText().toStdString();
    Card.CloseClient();
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 3);
    EXPECT_NE(ErrorText().indexOf(QLatin1String("the card closed the connection")), -1)
        << ErrorText().toStdString();
}

} // namespace

#include "SimCard.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

// vm201ctl against vm201-sim.
class CardCommand : public ::testing::Test {
protected:
    QString ErrorText() { return QString::fromUtf8(Ctl.StandardError()); }

    CtlProcess Ctl;
};

struct FramesCase {
    QStringList Arguments;
    std::vector<QByteArray> Frames; // before the status request
};

TEST_F(CardCommand, SendsOneFramePerRelayInOrderThenAsksForTheStatus) {
    using F = FakeCard;
    const FramesCase cases[] = {
        {{"status"}, {}},
        {{"on", "1", "3"}, {F::Frame('O', {0x01}), F::Frame('O', {0x04})}},
        {{"off", "8"}, {F::Frame('F', {0x80})}},
        {{"toggle", "2", "7", "2"},
         {F::Frame('T', {0x02}), F::Frame('T', {0x40}), F::Frame('T', {0x02})}},
        {{"force", "5"}, {F::Frame('V', {0x10})}},
        {{"timer-on", "1", "8"}, {F::Frame('E', {0x01}), F::Frame('E', {0x80})}},
        {{"timer-off", "6"}, {F::Frame('D', {0x20})}},
        {{"pulse", "1", "5"}, {F::Frame('P', {0x01, 5, 's'})}},
        {{"pulse", "2", "5m"}, {F::Frame('P', {0x02, 5, 'm'})}},
        {{"pulse", "8", "255h"}, {F::Frame('P', {0x80, 255, 'h'})}},
        {{"pulse", "3", "10M"}, {F::Frame('P', {0x04, 10, 'm'})}},
        {{"pulse", "4", "2H"}, {F::Frame('P', {0x08, 2, 'h'})}},
        {{"all-off"},
         {F::Frame('F', {0x01}), F::Frame('F', {0x02}), F::Frame('F', {0x04}),
          F::Frame('F', {0x08}), F::Frame('F', {0x10}), F::Frame('F', {0x20}),
          F::Frame('F', {0x40}), F::Frame('F', {0x80})}},
    };
    SimCard card;
    int client = 0;
    for (const FramesCase& command : cases) {
        SCOPED_TRACE(command.Arguments.join(' ').toStdString());
        CtlProcess ctl;
        ASSERT_EQ(ctl.Run(card.At(command.Arguments)), 0) << ctl.StandardError().toStdString();
        QStringList expected;
        for (const QByteArray& frame : command.Frames)
            expected.append(Hex(frame));
        expected.append(StatusRequest());
        EXPECT_EQ(card.ReceivedFrames(++client), expected);
    }
}

// The card greets with the state before the commands and answers every command with its own
// status frame: only the frame answering our 'R' shows the state after all the commands.
TEST_F(CardCommand, PrintsTheStatusThatAnswersItsOwnRequest) {
    SimCard card({"--name", "1=Lamp", "--name", "3=Pump", "--input-name", "Door"});
    card.Prepare({"timer-on", "3"});
    ASSERT_EQ(Ctl.Run(card.At({"on", "1", "3"})), 0) << ErrorText().toStdString();
    EXPECT_EQ(QString::fromUtf8(Ctl.StandardOutput()).toStdString(),
              "relay 1  on   -      Lamp\n"
              "relay 2  off  -      Relay 2\n"
              "relay 3  on   timer  Pump\n"
              "relay 4  off  -      Relay 4\n"
              "relay 5  off  -      Relay 5\n"
              "relay 6  off  -      Relay 6\n"
              "relay 7  off  -      Relay 7\n"
              "relay 8  off  -      Relay 8\n"
              "input    off  -      Door\n");
    EXPECT_TRUE(ErrorText().isEmpty());
}

// One that takes 400 ms over every answer, its greeting and sign-in included: no command may
// go out before the sign-in, and the state printed is still the one after both commands. A
// card this slow to greet is asked for its status meanwhile (more than the session's greeting
// wait), which changes nothing and is left out here.
TEST_F(CardCommand, WaitsForASlowCard) {
    SimCard card({"--delay-ms", "400", "--user", "admin", "--password-file", "-"}, "pw\n");
    ASSERT_EQ(Ctl.Run(card.At({"--user", "admin", "--password-file", "-", "on", "1", "3"}), "pw"),
              0)
        << ErrorText().toStdString();
    QStringList frames = card.ReceivedFrames();
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.takeLast(), StatusRequest()) << "the status printed answers the last frame";
    frames.removeAll(StatusRequest());
    EXPECT_EQ(frames,
              (QStringList{CredentialFrame('U', "admin"), LoggedPasswordFrame(),
                           Hex(FakeCard::Frame('O', {0x01})), Hex(FakeCard::Frame('O', {0x04}))}));
    const QStringList lines = QString::fromUtf8(Ctl.StandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("relay 1  on")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("relay 3  on")) << lines[2].toStdString();
}

// A card that leaves commands unanswered sends one status for two requests: it may answer the
// command, sent before ours, so it is no answer to our request and nothing is printed.
// vm201-sim answers every command, so a raw fake card plays this one: it greets, takes the
// command and the request, and answers once.
TEST_F(CardCommand, ACardThatLeavesCommandsUnansweredGetsNoStatePrinted) {
    FakeCard card;
    const QByteArray off2 = FakeCard::Frame('F', {0x02});
    const QByteArray request = FakeCard::Frame('R');
    Ctl.Start({"-c", "127.0.0.1", "-p", QString::number(card.Port()), "--json", "--timeout", "1",
               "off", "2"});
    ASSERT_TRUE(card.WaitForClient());
    card.Send(FakeCard::StatusFrame(0x02));
    ASSERT_TRUE(card.WaitForBytes(static_cast<int>(off2.size() + request.size())));
    card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 5);
    // Its close is the fence behind its last frame.
    ASSERT_TRUE(card.WaitForClientGone());
    EXPECT_EQ(FramesIn(card.Received()), (QStringList{Hex(off2), Hex(request)}));
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
    EXPECT_NE(ErrorText().indexOf(QLatin1String(
                  "within 1 second the card sent no status that surely shows its state after "
                  "the commands")),
              -1)
        << ErrorText().toStdString();
}

TEST_F(CardCommand, PrintsTheStateAsOneJsonObject) {
    SimCard card({"--name", "1=Lamp", "--input-name", "Door"});
    card.Prepare({"on", "1", "8"});
    card.Prepare({"timer-on", "1"});
    card.Console("input on");
    ASSERT_EQ(Ctl.Run(card.At({"--json", "status"})), 0) << ErrorText().toStdString();
    const QByteArray output = Ctl.StandardOutput();
    ASSERT_TRUE(output.endsWith('\n'));
    ASSERT_EQ(output.count('\n'), 1) << "one object on one line";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << output.toStdString();
    const QJsonObject root = document.object();
    EXPECT_EQ(root.keys(), (QStringList{"input", "relays"}));
    const QJsonArray relays = root[QStringLiteral("relays")].toArray();
    ASSERT_EQ(relays.size(), 8);
    for (int index = 0; index < 8; ++index) {
        SCOPED_TRACE(index);
        const QJsonObject relay = relays[index].toObject();
        EXPECT_EQ(relay.keys(), (QStringList{"name", "number", "on", "timer"}));
        EXPECT_EQ(relay[QStringLiteral("number")], index + 1);
        EXPECT_EQ(relay[QStringLiteral("name")],
                  index == 0 ? QStringLiteral("Lamp") : QStringLiteral("Relay %1").arg(index + 1));
        EXPECT_EQ(relay[QStringLiteral("on")], index == 0 || index == 7);
        EXPECT_EQ(relay[QStringLiteral("timer")], index == 0);
    }
    const QJsonObject input = root[QStringLiteral("input")].toObject();
    EXPECT_EQ(input.keys(), (QStringList{"name", "on"}));
    EXPECT_EQ(input[QStringLiteral("name")], QStringLiteral("Door"));
    EXPECT_EQ(input[QStringLiteral("on")], true);
}

TEST_F(CardCommand, UsageErrorsSendNothingAndExitWithTwo) {
    SimCard card;
    for (const QStringList& arguments :
         {QStringList{"pulse", "1", "256"}, QStringList{"on", "9"}, QStringList{"frobnicate"}}) {
        CtlProcess ctl;
        EXPECT_EQ(ctl.Run(card.At(arguments)), 2);
        EXPECT_TRUE(ctl.StandardOutput().isEmpty());
        const QByteArray error = ctl.StandardError();
        EXPECT_TRUE(error.startsWith("vm201ctl: ")) << error.toStdString();
        EXPECT_EQ(error.count('\n'), 1) << "one line";
    }
    // None connected: a client behind them is the card's first.
    card.Prepare({"status"});
    EXPECT_EQ(card.Clients(), 1);
}

TEST_F(CardCommand, ARefusedConnectionExitsWithThree) {
    // Held, so that no listener of a test running beside this one can have the port.
    const RefusingPort refusing;
    const quint16 port = refusing.Port();
    EXPECT_EQ(Ctl.Run({"-c", "127.0.0.1", "-p", QString::number(port), "status"}), 3);
    EXPECT_EQ(ErrorText().toStdString(),
              QStringLiteral("vm201ctl: 127.0.0.1:%1: Connection failed. The attempt to connect "
                             "was forcefully rejected.\n")
                  .arg(port)
                  .toStdString());
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
}

// An IPv6 address given with its brackets is shown in brackets once, and connected to.
TEST_F(CardCommand, AnIpv6AddressInBracketsIsShownInBracketsOnce) {
    const RefusingPort refusing(QHostAddress::LocalHostIPv6);
    const quint16 port = refusing.Port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(Ctl.Run({"-c", "[::1]", "-p", QString::number(port), "status"}), 3);
    EXPECT_EQ(ErrorText().toStdString(),
              QStringLiteral("vm201ctl: [::1]:%1: Connection failed. The attempt to connect "
                             "was forcefully rejected.\n")
                  .arg(port)
                  .toStdString());

    SimCard listening({"--listen", "::1"});
    ASSERT_NE(listening.Port(), 0);
    CtlProcess ctl;
    EXPECT_EQ(ctl.Run({"-c", "[::1]", "-p", QString::number(listening.Port()), "on", "2"}), 0)
        << ctl.StandardError().toStdString();
    EXPECT_TRUE(ctl.StandardOutput().startsWith("relay 1  off"))
        << ctl.StandardOutput().toStdString();
}

// Its greeting is nine names and a status, the toggle's answer the eleventh frame: the card
// hangs up before it answers the status request. A card that closes with that request still
// unread resets the connection (the kernel's answer to unread data), which is reported as the
// socket error; either way the command is not called done.
TEST_F(CardCommand, ACardThatHangsUpBeforeAnsweringExitsWithThree) {
    SimCard card({"--drop-after", "11"});
    EXPECT_EQ(Ctl.Run(card.At({"toggle", "1"})), 3);
    EXPECT_TRUE(ErrorText().contains(QLatin1String("the card closed the connection")) ||
                ErrorText().contains(QLatin1String("Socket error 10054")))
        << ErrorText().toStdString();
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
}

// A card whose every frame is held back far beyond the time-out says nothing to vm201ctl.
TEST_F(CardCommand, ACardThatNeverAnswersExitsWithFiveAfterTheTimeout) {
    SimCard card({"--delay-ms", "600000"});
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Ctl.Run(card.At({"--timeout", "1", "status"})), 5);
    EXPECT_GE(elapsed.elapsed(), 1000) << "gave up before the time-out";
    EXPECT_NE(ErrorText().indexOf(QLatin1String("no status from the card within 1 second")), -1)
        << ErrorText().toStdString();
    EXPECT_EQ(card.ReceivedFrames(), QStringList{StatusRequest()});
}

TEST_F(CardCommand, HelpAndVersion) {
    EXPECT_EQ(Ctl.Run({"--version"}), 0);
    EXPECT_EQ(Ctl.StandardOutput(), "vm201ctl 1.3\n");

    CtlProcess programHelp;
    EXPECT_EQ(programHelp.Run({"--help"}), 0);
    EXPECT_TRUE(programHelp.StandardOutput().startsWith("Usage: vm201ctl [-c HOST]"));

    CtlProcess helpOn;
    CtlProcess onHelp;
    EXPECT_EQ(helpOn.Run({"help", "on"}), 0);
    EXPECT_EQ(onHelp.Run({"on", "--help"}), 0);
    EXPECT_TRUE(helpOn.StandardOutput().startsWith("Usage: vm201ctl [OPTIONS] on N..."));
    EXPECT_EQ(helpOn.StandardOutput(), onHelp.StandardOutput());
}

} // namespace

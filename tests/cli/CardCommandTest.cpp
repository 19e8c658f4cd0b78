#include "CardFixture.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

using CardCommand = CardFixture;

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
    for (const FramesCase& command : cases) {
        SCOPED_TRACE(command.Arguments.join(' ').toStdString());
        FakeCard card;
        CardResponder responder(card);
        CtlProcess ctl;
        ASSERT_EQ(ctl.Run(AtCard(card, command.Arguments)), 0) << ctl.StandardError().toStdString();
        QStringList expected;
        for (const QByteArray& frame : command.Frames)
            expected.append(Hex(frame));
        expected.append(StatusRequest());
        EXPECT_EQ(ReceivedFrames(card), expected);
    }
}

// The card greets with a stale status and answers every command with its own status frame:
// only the frame answering our 'R' shows the state after all the commands.
TEST_F(CardCommand, PrintsTheStatusThatAnswersItsOwnRequest) {
    Responder.Greeting = FakeCard::NameFrame(1, "Lamp") + FakeCard::NameFrame(3, "Pump") +
                         FakeCard::NameFrame(9, "Door") + FakeCard::StatusFrame(0xFF, 0xFF, 1);
    Responder.Timers = 0x04;
    ASSERT_EQ(Ctl.Run(AtCard({"on", "1", "3"})), 0) << ErrorText().toStdString();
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
    Responder.AnswerDelayMs = 400;
    Responder.RequiredSignIn = CardResponder::SignIn{"admin", "pw"};
    Responder.Greeting = FakeCard::StatusFrame(0);
    ASSERT_EQ(Ctl.Run(AtCard({"--user", "admin", "--password-file", "-", "on", "1", "3"}), "pw"), 0)
        << ErrorText().toStdString();
    QStringList frames = ReceivedFrames();
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.takeLast(), StatusRequest()) << "the status printed answers the last frame";
    frames.removeAll(StatusRequest());
    EXPECT_EQ(frames,
              (QStringList{CredentialFrame('U', "admin"), CredentialFrame('W', "pw"),
                           Hex(FakeCard::Frame('O', {0x01})), Hex(FakeCard::Frame('O', {0x04}))}));
    const QStringList lines = QString::fromUtf8(Ctl.StandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("relay 1  on")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("relay 3  on")) << lines[2].toStdString();
}

// A card that leaves commands unanswered sends one status for two requests: it may answer the
// command, sent before ours, so it is no answer to our request and nothing is printed.
TEST_F(CardCommand, ACardThatLeavesCommandsUnansweredGetsNoStatePrinted) {
    Responder.AnswerCommands = false;
    EXPECT_EQ(Ctl.Run(AtCard({"--json", "--timeout", "1", "off", "2"})), 5);
    EXPECT_EQ(ReceivedFrames(), (QStringList{Hex(FakeCard::Frame('F', {0x02})), StatusRequest()}));
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
    EXPECT_NE(ErrorText().indexOf(QLatin1String("no status from the card within 1 second")), -1)
        << ErrorText().toStdString();
}

TEST_F(CardCommand, PrintsTheStateAsOneJsonObject) {
    Responder.Greeting = FakeCard::NameFrame(1, "Lamp") + FakeCard::NameFrame(9, "Door");
    Responder.RelaysOn = 0x81;
    Responder.Timers = 0x01;
    Responder.InputOn = true;
    ASSERT_EQ(Ctl.Run(AtCard({"--json", "status"})), 0) << ErrorText().toStdString();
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
    for (const QStringList& arguments :
         {QStringList{"pulse", "1", "256"}, QStringList{"on", "9"}, QStringList{"frobnicate"}}) {
        CtlProcess ctl;
        EXPECT_EQ(ctl.Run(AtCard(arguments)), 2);
        EXPECT_TRUE(ctl.StandardOutput().isEmpty());
        const QByteArray error = ctl.StandardError();
        EXPECT_TRUE(error.startsWith("vm201ctl: ")) << error.toStdString();
        EXPECT_EQ(error.count('\n'), 1) << "one line";
    }
    EXPECT_FALSE(Card.HasClient());
}

TEST_F(CardCommand, ARefusedConnectionExitsWithThree) {
    const QStringList line = AtCard({"status"});
    const uint16_t port = Card.Port();
    Card.StopListening();
    EXPECT_EQ(Ctl.Run(line), 3);
    EXPECT_EQ(ErrorText().toStdString(),
              QStringLiteral("vm201ctl: 127.0.0.1:%1: Connection failed. The attempt to connect "
                             "was forcefully rejected.\n")
                  .arg(port)
                  .toStdString());
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
}

// An IPv6 address given with its brackets is shown in brackets once, and connected to.
TEST_F(CardCommand, AnIpv6AddressInBracketsIsShownInBracketsOnce) {
    const uint16_t port = Card.Port();
    Card.StopListening();
    EXPECT_EQ(Ctl.Run({"-c", "[::1]", "-p", QString::number(port), "status"}), 3);
    EXPECT_EQ(ErrorText().toStdString(),
              QStringLiteral("vm201ctl: [::1]:%1: Connection failed. The attempt to connect "
                             "was forcefully rejected.\n")
                  .arg(port)
                  .toStdString());

    SimProcess sim({"--listen", "::1"});
    const quint16 simPort = sim.WaitForPort();
    ASSERT_NE(simPort, 0) << sim.StandardError().toStdString();
    CtlProcess ctl;
    EXPECT_EQ(ctl.Run({"-c", "[::1]", "-p", QString::number(simPort), "on", "2"}), 0)
        << ctl.StandardError().toStdString();
    EXPECT_TRUE(ctl.StandardOutput().startsWith("relay 1  off"))
        << ctl.StandardOutput().toStdString();
}

TEST_F(CardCommand, ACardThatHangsUpBeforeAnsweringExitsWithThree) {
    Responder.CloseOnStatusRequest = true;
    EXPECT_EQ(Ctl.Run(AtCard({"toggle", "1"})), 3);
    EXPECT_NE(ErrorText().indexOf(QLatin1String("the card closed the connection")), -1)
        << ErrorText().toStdString();
    EXPECT_TRUE(Ctl.StandardOutput().isEmpty());
}

TEST_F(CardCommand, ACardThatNeverAnswersExitsWithFiveAfterTheTimeout) {
    Responder.Silent = true;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Ctl.Run(AtCard({"--timeout", "1", "status"})), 5);
    EXPECT_GE(elapsed.elapsed(), 1000) << "gave up before the time-out";
    EXPECT_NE(ErrorText().indexOf(QLatin1String("no status from the card within 1 second")), -1)
        << ErrorText().toStdString();
    EXPECT_EQ(ReceivedFrames(), QStringList{StatusRequest()});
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

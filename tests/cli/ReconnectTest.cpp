// watch --reconnect: it stays running while the card restarts, says once that the card has
// gone and once that it is back with its state, and ends only when told to.
#include "CardFrames.h"
#include "CtlProcess.h"
#include "SimCard.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <memory>

namespace {

class Reconnect : public ::testing::Test {
protected:
    // -c and -p of the fake card, then the arguments.
    static QStringList AtCard(const FakeCard& card, const QStringList& arguments) {
        return QStringList{"-c", "127.0.0.1", "-p", QString::number(card.Port())} + arguments;
    }
    QString ErrorText() { return QString::fromUtf8(Ctl.StandardError()); }

    CtlProcess Ctl;
};

// The card restarts: vm201-sim stopped (it sends its closing frame and closes in order) and
// started again on the same port, its relays all off where relay 1 was on before. The port is
// held all along, so that no listener of a test running beside this one has it meanwhile.
TEST_F(Reconnect, TellsWhenTheCardGoesAndWhenItIsBackWithItsState) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        RefusingPort held;
        const QString port = QString::number(held.Port());
        std::unique_ptr<SimCard> before;
        ASSERT_TRUE(held.LetListen([&] {
            before = std::make_unique<SimCard>(QStringList{"--port", port});
            return before->Port() != 0;
        }));
        before->Prepare({"on", "1"});
        CtlProcess ctl;
        QStringList arguments{"-c", "127.0.0.1", "-p", port, "--reconnect", "watch"};
        if (json)
            arguments.prepend("--json");
        ctl.Start(arguments);
        ASSERT_TRUE(ctl.WaitForOutputLines(1)) << ctl.StandardError().toStdString();
        before->Stop();
        ASSERT_TRUE(ctl.WaitForOutputLines(2)) << ctl.StandardOutput().toStdString();
        // Nothing but the status request went to the card before its restart.
        EXPECT_EQ(before->ReceivedFrames(2), QStringList{StatusRequest()});
        before.reset();
        std::unique_ptr<SimCard> started;
        ASSERT_TRUE(held.LetListen([&] {
            started = std::make_unique<SimCard>(QStringList{"--port", port});
            return started->Port() != 0;
        }));
        SimCard& after = *started;
        ASSERT_EQ(QString::number(after.Port()), port);
        ASSERT_TRUE(ctl.WaitForOutputLines(3, 20000)) << ctl.StandardOutput().toStdString();
        after.Prepare({"on", "2"});
        ASSERT_TRUE(ctl.WaitForOutputLines(4)) << ctl.StandardOutput().toStdString();
        const QStringList lines = ctl.OutputLines();
        if (json) {
            const QJsonObject gone = QJsonDocument::fromJson(lines[1].toUtf8()).object();
            EXPECT_EQ(gone, (QJsonObject{{"event", "disconnected"},
                                         {"reason", "The card closed the connection"}}))
                << lines[1].toStdString();
            const QJsonObject back = QJsonDocument::fromJson(lines[2].toUtf8()).object();
            EXPECT_EQ(back.keys(), (QStringList{"event", "input", "relays"}));
            EXPECT_EQ(back[QStringLiteral("event")], QStringLiteral("connected"));
            EXPECT_TRUE(lines[2].contains(R"({"name":"Relay 1","number":1,"on":false,)"))
                << lines[2].toStdString();
            const QJsonObject change = QJsonDocument::fromJson(lines[3].toUtf8()).object();
            EXPECT_EQ(change.keys(), (QStringList{"input", "relays"})) << "a change is no event";
        } else {
            EXPECT_EQ(lines, (QStringList{"on: 1  timer: -  input: off",
                                          "disconnected: The card closed the connection",
                                          "connected: on: -  timer: -  input: off",
                                          "on: 2  timer: -  input: off"}));
        }
        ctl.Signal(SIGTERM);
        ASSERT_TRUE(ctl.WaitForExit());
        EXPECT_EQ(ctl.ExitStatus(), 0);
        EXPECT_TRUE(ctl.StandardError().isEmpty()) << ctl.StandardError().toStdString();
        // Nothing is sent on the card's return: its greeting is its state. The first client
        // after the restart was vm201ctl, once.
        EXPECT_EQ(after.ReceivedFrames(1), QStringList());
        EXPECT_EQ(after.Clients(), 2);
    }
}

// The same when the connection is reset rather than closed. vm201-sim closes its connections
// in order only, so the fake card in the test resets it.
TEST_F(Reconnect, TellsWhenTheCardIsResetAndWhenItIsBackWithItsState) {
    FakeCard card;
    Ctl.Start(AtCard(card, {"--reconnect", "watch"}));
    const int request = static_cast<int>(FakeCard::Frame('R').size());
    ASSERT_TRUE(card.WaitForClient());
    card.Send(FakeCard::StatusFrame(0x00)); // its greeting
    ASSERT_TRUE(card.WaitForBytes(request));
    card.Send(FakeCard::StatusFrame(0x00)); // the answer
    ASSERT_TRUE(Ctl.WaitForOutputLines(1)) << ErrorText().toStdString();
    card.ResetClient();
    // It comes back with relay 2 on, its greeting its state.
    ASSERT_TRUE(WaitUntil([&] { return card.ClientsAccepted() == 2; }, 20000))
        << Ctl.StandardOutput().toStdString();
    card.Send(FakeCard::StatusFrame(0x02));
    ASSERT_TRUE(Ctl.WaitForOutputLines(3)) << Ctl.StandardOutput().toStdString();
    card.Send(FakeCard::StatusFrame(0x06));
    ASSERT_TRUE(Ctl.WaitForOutputLines(4)) << Ctl.StandardOutput().toStdString();
    const QStringList lines = Ctl.OutputLines();
    EXPECT_EQ(lines[0], "on: -  timer: -  input: off");
    EXPECT_TRUE(lines[1].startsWith("disconnected: ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "connected: on: 2  timer: -  input: off");
    EXPECT_EQ(lines[3], "on: 2 3  timer: -  input: off");
    EXPECT_EQ(card.ClientsAccepted(), 2);
    Ctl.Signal(SIGTERM);
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0);
    EXPECT_TRUE(ErrorText().isEmpty()) << ErrorText().toStdString();
    // Nothing is sent on the card's return: its greeting is its state. The close is the fence
    // behind the last frame.
    ASSERT_TRUE(card.WaitForClientGone());
    EXPECT_EQ(FramesIn(card.Received()), QStringList{StatusRequest()});
}

// A card that is not there yet: refused attempts, told once, until it listens (vm201-sim
// started late on a port the test held till then).
TEST_F(Reconnect, WaitsForACardThatIsNotThereYet) {
    RefusingPort held;
    const QString port = QString::number(held.Port());
    Ctl.Start({"-c", "127.0.0.1", "-p", port, "--reconnect", "watch"});
    ASSERT_TRUE(Ctl.WaitForOutputLines(1)) << ErrorText().toStdString();
    EXPECT_EQ(Ctl.OutputLines()[0], "disconnected: Connection failed. The attempt to connect was "
                                    "forcefully rejected.");
    std::unique_ptr<SimCard> started;
    ASSERT_TRUE(held.LetListen([&] {
        started = std::make_unique<SimCard>(QStringList{"--port", port});
        return started->Port() != 0;
    }));
    SimCard& card = *started;
    ASSERT_EQ(QString::number(card.Port()), port);
    ASSERT_TRUE(Ctl.WaitForOutputLines(2, 20000)) << Ctl.StandardOutput().toStdString();
    EXPECT_EQ(Ctl.OutputLines(),
              (QStringList{"disconnected: Connection failed. The attempt to connect was "
                           "forcefully rejected.",
                           "connected: on: -  timer: -  input: off"}));
    Ctl.Signal(SIGINT);
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0);
}

// A card that hangs up right after its greeting, before it answers the status request, again
// and again: every connection starts over, and the outage is told once; only the signal ends
// the run.
TEST_F(Reconnect, ACardThatDropsRightAfterItsGreetingIsWaitedFor) {
    // The greeting is nine names and a status: ten frames.
    SimProcess simulator({"--drop-after", "10", "--verbose"});
    const quint16 port = simulator.WaitForPort();
    ASSERT_NE(port, 0);
    Ctl.Start({"-c", "127.0.0.1", "-p", QString::number(port), "--reconnect", "watch"});
    ASSERT_TRUE(
        WaitUntil([&] { return simulator.StandardError().count("connected from") >= 3; }, 20000))
        << simulator.StandardError().toStdString();
    EXPECT_TRUE(Ctl.Running()) << ErrorText().toStdString();
    const QStringList lines = Ctl.OutputLines();
    ASSERT_EQ(lines.size(), 1) << Ctl.StandardOutput().toStdString();
    EXPECT_TRUE(lines[0] == "disconnected: The card closed the connection" ||
                lines[0] == "disconnected: Socket error 10054")
        << lines[0].toStdString();
    Ctl.Signal(SIGTERM);
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 0);
    EXPECT_TRUE(ErrorText().isEmpty()) << ErrorText().toStdString();
}

// The card resets two connections in a row before vm201ctl has its state: once after the
// status request arrived, once so early that vm201ctl's write of the request fails. Each is
// an outage like any other, told once, and the third connection's state is printed.
// vm201-sim closes its connections in order only, so the fake card in the test resets them.
TEST_F(Reconnect, ResetsAndFailedWritesBeforeTheFirstStateAreOutagesToo) {
    const struct {
        const char* Name;
        bool ResetBeforeTheRequest;
    } cases[] = {{"reset after the request", false}, {"write fails", true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        FakeCard card;
        CtlProcess ctl;
        ctl.Start(AtCard(card, {"--reconnect", "watch"}));
        for (int connection = 1; connection <= 2; ++connection) {
            ASSERT_TRUE(WaitUntil([&] { return card.ClientsAccepted() == connection; }, 20000));
            card.ClearReceived();
            card.Send(FakeCard::StatusFrame(0x00));
            if (!test.ResetBeforeTheRequest) {
                ASSERT_TRUE(card.WaitForBytes(static_cast<int>(FakeCard::Frame('R').size())));
            }
            card.ResetClient();
        }
        ASSERT_TRUE(WaitUntil([&] { return card.ClientsAccepted() == 3; }, 20000))
            << ctl.StandardError().toStdString();
        card.ClearReceived();
        card.Send(FakeCard::StatusFrame(0x00));
        ASSERT_TRUE(card.WaitForBytes(static_cast<int>(FakeCard::Frame('R').size())));
        card.Send(FakeCard::StatusFrame(0x04));
        ASSERT_TRUE(ctl.WaitForOutputLines(2)) << ctl.StandardOutput().toStdString();
        EXPECT_EQ(ctl.OutputLines(), (QStringList{"disconnected: Socket error 10054",
                                                  "connected: on: 3  timer: -  input: off"}));
        EXPECT_TRUE(ctl.Running());
        ctl.Signal(SIGTERM);
        ASSERT_TRUE(ctl.WaitForExit());
        EXPECT_EQ(ctl.ExitStatus(), 0);
        EXPECT_TRUE(ctl.StandardError().isEmpty()) << ctl.StandardError().toStdString();
    }
}

// Wrong credentials stay wrong: tried once, then the end, not a loop.
TEST_F(Reconnect, ARefusedSignInEndsIt) {
    SimCard card({"--user", "admin", "--password-file", "-"}, "secret\n");
    Ctl.Start(card.At({"--reconnect", "--user", "admin", "--password-file", "-", "watch"}),
              "guess\n");
    ASSERT_TRUE(Ctl.WaitForExit());
    EXPECT_EQ(Ctl.ExitStatus(), 4);
    EXPECT_EQ(card.ReceivedFrames(),
              (QStringList{CredentialFrame('U', "admin"), LoggedPasswordFrame()}));
    // A client behind it is the card's second.
    EXPECT_EQ(card.Fence({"--user", "admin", "--password-file", "-", "status"}, "secret"), 2);
}

} // namespace

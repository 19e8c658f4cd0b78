#include "MainWindowFixture.h"
#include "SimProcess.h"
#include "TcpCounts.h"

#include "CardSession.h"
#include "ManualClock.h"

#include <csignal>

namespace {

// The window as a user drives it, against vm201-sim in its own process.
class WindowWithSimulator : public MainWindowTest {
protected:
    // The session's waits run as they would for a user.
    void SetUp() override { RealSessionClock = true; }

    void StartSimulator(const QStringList& arguments, const QByteArray& input = {}) {
        Simulator = std::make_unique<SimProcess>(arguments, input);
        SimulatorPort = Simulator->WaitForPort();
        ASSERT_NE(SimulatorPort, 0) << Simulator->StandardError().toStdString();
    }

    void Connect() {
        Form->Ui().PortEdit->setText(QString::number(SimulatorPort));
        QTest::keyClick(Form, Qt::Key_F12);
        ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    }

    void CountReports() {
        QObject::connect(&Form->Session(), &TCardSession::StatusChanged, [this] { ++Reports; });
        QObject::connect(&Form->Session(), &TCardSession::FrameReceived,
                         [this] { ++FramesReceived; });
    }

    // Presses a key and waits for the card's answer to reach the panel: the relays it shows
    // then, shownAfter. Counting reports would not do: a session that waited for a slow card's
    // greeting has asked for its status too, and that answer may come in behind the key.
    void Press(Qt::Key key, int shownAfter) {
        QTest::keyClick(Form, key);
        ASSERT_TRUE(WaitUntil([&] { return ShownMask() == shownAfter; }))
            << "no answer to key " << key << "; shown " << ShownMask();
    }

    // What the window shows as on, relay by relay, as a mask.
    int ShownMask() const {
        int mask = 0;
        for (int index = 0; index < 8; ++index)
            if (Form->Ui().CheckBoxes[index]->isChecked())
                mask |= 1 << index;
        return mask;
    }

    // Asks the card itself, over a connection of its own.
    int CardMask() {
        TVM201 checker;
        int mask = -1;
        checker.OnStatusChanged = [&](TVM201& card) {
            mask = 0;
            for (int index = 0; index < 8; ++index)
                if (card.Relays().GetRelay(index)->Powered())
                    mask |= 1 << index;
        };
        checker.SetHost("127.0.0.1");
        checker.SetPort(SimulatorPort);
        checker.Open();
        EXPECT_TRUE(WaitUntil([&] { return mask >= 0; })) << "the card did not report";
        return mask;
    }

    std::unique_ptr<SimProcess> Simulator;
    uint16_t SimulatorPort = 0;
    int Reports = 0;
    int FramesReceived = 0;
};

TEST_F(WindowWithSimulator, NamesAndStatesAppearAndKeysSwitchRelays) {
    StartSimulator({"--name", "1=Lamp", "--name", "2=Pump", "--input-name", "Door"});
    Start();
    CountReports();
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Reports > 0; }));
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->text(), "Lamp");
    EXPECT_EQ(Form->Ui().CheckBoxes[1]->text(), "Pump");
    EXPECT_EQ(Form->VM201().Input().Name(), "Door");

    Press(Qt::Key_F1, 0x01);
    Press(Qt::Key_F2, 0x03);
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->toolTip(), "Lamp is on");
    EXPECT_EQ(Form->Ui().Shapes[0]->BrushColor(), QColor(0, 255, 0));
    Press(Qt::Key_F1, 0x02);

    Form->Ui().OneRelayAction->Execute();
    ASSERT_TRUE(WaitUntil([this] { return ShownMask() == 0; }));
    Press(Qt::Key_F3, 0x04);
    EXPECT_EQ(CardMask(), 0x04);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(WindowWithSimulator, SignInThroughTheDialog) {
    StartSimulator({"--user", "bob", "--password-file", "-", "--name", "1=Gate"}, "letmein\n");
    Start();
    CountReports();
    QString typedPassword = "wrong";
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        form.txtUsername->setText("bob");
        form.txtPassword->setText(typedPassword);
        return int(QDialog::Accepted);
    };
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    EXPECT_EQ(Boxes[0].text, "Authentication failed");
    EXPECT_EQ(Reports, 0) << "nothing is reported before signing in";

    QTest::keyClick(Form, Qt::Key_F12);
    typedPassword = "letmein";
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Reports > 0; }));
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->text(), "Gate");
    Press(Qt::Key_F1, 0x01);
}

// With "Reconnect automatically" the window gets a restarted card back by itself, on the
// real clock, and shows the state the card comes back with rather than the one before.
TEST_F(WindowWithSimulator, ReconnectsToARestartedCardAndShowsItsNewState) {
    StartSimulator({"--name", "1=Lamp"});
    Start();
    Form->Ui().AutoReconnectAction->Execute();
    QObject::connect(&Form->Session(), &TCardSession::StatusChanged, [this] { ++Reports; });
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Form->Session().Ready(); }));
    Press(Qt::Key_F1, 0x01);

    // The window tries again on its own clock, and an attempt before the new simulator listens
    // is refused: a slow start shows that error, once for the outage.
    QStringList connectionErrors;
    QObject::connect(&Form->Session(), &TCardSession::ConnectionError,
                     [&](const QString& message) { connectionErrors << message; });
    const uint16_t port = SimulatorPort;
    Simulator->Signal(SIGTERM);
    ASSERT_TRUE(Simulator->WaitForExit());
    ASSERT_TRUE(
        WaitUntil([this] { return Form->windowTitle().startsWith("Relvane - Reconnecting"); }));

    StartSimulator({"--port", QString::number(port), "--name", "2=Fan"});
    ASSERT_EQ(SimulatorPort, port);
    ASSERT_TRUE(WaitUntil([this] { return Form->Session().Ready(); }, 15000));
    EXPECT_EQ(Form->windowTitle(), "Relvane");
    EXPECT_EQ(Form->Ui().CheckBoxes[1]->text(), "Fan");
    EXPECT_EQ(ShownMask(), 0x00);
    EXPECT_EQ(CardMask(), 0x00) << "reconnecting switched nothing back on";
    const QString refused = "Connection failed. The attempt to connect was forcefully rejected.";
    for (const QString& error : connectionErrors)
        EXPECT_EQ(error, refused);
    HandleQueuedCalls();
    ASSERT_EQ(Boxes.size(), connectionErrors.isEmpty() ? 0u : 1u);
    if (!Boxes.empty()) {
        EXPECT_EQ(Boxes[0].text, refused);
    }
}

// "Reconnect automatically" off, as the window starts, against a simulator that is stopped
// (SIGSTOP) after it reported: its kernel keeps the connection open and takes every byte, so
// only the unanswered status request tells. On the session's clock, which the test moves; the
// running simulator's answer, awaited before the deadline, shows it is the silence that ends
// the connection.
class StoppedSimulator : public WindowWithSimulator, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        if (Simulator)
            Simulator->Signal(SIGCONT);
        WindowWithSimulator::TearDown();
    }
    ManualClock Clock;
};

TEST_P(StoppedSimulator, EndsThePlainConnectionAsLostWithin30Seconds) {
    const bool stopped = GetParam();
    StartSimulator({});
    ReconnectClock = &Clock;
    Start();
    CountReports();
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Reports > 0; }));
    ASSERT_TRUE(Form->Session().Ready());
    const int64_t silentFromMs = Clock.NowMs();
    int64_t lostAtMs = -1;
    QObject::connect(&Form->Session(), &TCardSession::StateChanged, [&](TCardSession::State state) {
        if (state == TCardSession::State::Stopped && lostAtMs < 0)
            lostAtMs = Clock.NowMs();
    });
    if (stopped)
        Simulator->Signal(SIGSTOP);

    // Quiet for the whole interval: the window asks.
    const int64_t requestsBefore = Form->Session().RequestsSent();
    Clock.Advance(TCardSession::QuietIntervalMs);
    ASSERT_EQ(Form->Session().RequestsSent(), requestsBefore + 1);
    if (!stopped) {
        ASSERT_TRUE(WaitUntil([this, requestsBefore] {
            return Form->Session().RequestsAnswered() > requestsBefore;
        }));
    }
    // A status request has twice the answer deadline.
    Clock.Advance(2 * TCardSession::AnswerDeadlineMs);
    HandleQueuedCalls();

    EXPECT_EQ(Form->VM201().Connected(), !stopped);
    if (!stopped) {
        EXPECT_TRUE(Boxes.empty());
        EXPECT_EQ(lostAtMs, -1);
        return;
    }
    EXPECT_EQ(Form->Session().CurrentState(), TCardSession::State::Stopped);
    ASSERT_GE(lostAtMs, 0);
    EXPECT_LE(lostAtMs - silentFromMs, 30000);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "The card stopped answering.");
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
    EXPECT_EQ(Form->Ui().Shapes[0]->BrushColor(), QColor(128, 128, 128));
}

INSTANTIATE_TEST_SUITE_P(Simulator, StoppedSimulator, ::testing::Values(true, false),
                         [](const auto& row) {
                             return std::string(row.param ? "Stopped" : "Running");
                         });

struct FaultCase {
    const char* name;
    QStringList options;
    bool cardDrops;
    bool split;
};

void PrintTo(const FaultCase& test, std::ostream* out) {
    *out << test.name;
}

// The session's clock stands still here: it sends nothing on its own, so the card's frames are
// its greeting and its answers to the keys, which the counts below and --drop-after rely on. A
// status request to a card slow to greet would add an answer (and a frame too many).
class Faults : public WindowWithSimulator, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override { RealSessionClock = false; }
};

// Whatever the line does to the frames, the panel ends up showing exactly the card's state.
TEST_P(Faults, PanelShowsTheCardsStateInTheEnd) {
    StartSimulator(GetParam().options);
    Start();
    CountReports();
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Reports > 0; }));
    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F3, Qt::Key_F1, Qt::Key_F5})
        QTest::keyClick(Form, key);
    ASSERT_TRUE(WaitUntil([this] { return Reports >= 5; }, 10000)) << "answers lost";
    if (!GetParam().cardDrops) {
        // How the frames travelled, as the window's connection counted them: byte by byte
        // they come in many small segments (the kernel may join a few), otherwise in no more
        // segments than frames.
        const qint64 segments = ReceiveCounts(LoopbackConnectionTo(SimulatorPort)).DataSegments;
        ASSERT_GT(segments, 0) << "the window's connection was not found";
        if (GetParam().split)
            EXPECT_GT(segments, 2 * FramesReceived) << "the frames did not arrive in pieces";
        else
            EXPECT_LE(segments, FramesReceived) << "frames were cut that should not be";
    }
    if (GetParam().cardDrops) {
        ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    }
    EXPECT_EQ(ShownMask(), 0x14);
    EXPECT_EQ(CardMask(), ShownMask());
    EXPECT_TRUE(Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Line, Faults,
    ::testing::Values(FaultCase{"ByteByByte", {"--split"}, false, true},
                      FaultCase{"JunkBetweenFrames", {"--junk"}, false, false},
                      FaultCase{"SlowAnswers", {"--delay-ms", "40"}, false, false},
                      FaultCase{"DroppedAfterTheAnswers", {"--drop-after", "14"}, true, false},
                      FaultCase{
                          "AllTogether", {"--split", "--junk", "--delay-ms", "20"}, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

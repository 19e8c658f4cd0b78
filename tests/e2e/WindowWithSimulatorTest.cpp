#include "MainWindowFixture.h"
#include "SimProcess.h"
#include "TcpCounts.h"

#include "CardSession.h"

#include <csignal>

namespace {

// The window as a user drives it, against vm201-sim in its own process.
class WindowWithSimulator : public MainWindowTest {
protected:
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
        Form->OwnVM201().OnStatusChanged =
            [this, shown = Form->OwnVM201().OnStatusChanged](TVM201& sender) {
                shown(sender);
                ++Reports;
            };
        Form->OwnVM201().OnReceive = [this, received = Form->OwnVM201().OnReceive](
                                         TVM201& sender, const TVM201Packet& packet) {
            received(sender, packet);
            ++FramesReceived;
        };
    }

    // Presses a key and waits for the card's answer to reach the panel.
    void Press(Qt::Key key, int answers = 1) {
        const int before = Reports;
        QTest::keyClick(Form, key);
        ASSERT_TRUE(WaitUntil([&] { return Reports >= before + answers; }))
            << "no answer to key " << key;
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

    Press(Qt::Key_F1);
    Press(Qt::Key_F2);
    EXPECT_EQ(ShownMask(), 0x03);
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->toolTip(), "Lamp is on");
    EXPECT_EQ(Form->Ui().Shapes[0]->BrushColor(), QColor(0, 255, 0));
    Press(Qt::Key_F1);
    EXPECT_EQ(ShownMask(), 0x02);

    Form->Ui().OneRelayAction->Execute();
    ASSERT_TRUE(WaitUntil([this] { return ShownMask() == 0; }));
    Press(Qt::Key_F3, 8);
    ASSERT_TRUE(WaitUntil([this] { return ShownMask() == 0x04; }));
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
    Press(Qt::Key_F1);
    EXPECT_EQ(ShownMask(), 0x01);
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
    Press(Qt::Key_F1);
    EXPECT_EQ(ShownMask(), 0x01);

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
    EXPECT_TRUE(Boxes.empty());
}

struct FaultCase {
    const char* name;
    QStringList options;
    bool cardDrops;
    bool split;
};

void PrintTo(const FaultCase& test, std::ostream* out) {
    *out << test.name;
}

class Faults : public WindowWithSimulator, public ::testing::WithParamInterface<FaultCase> {};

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

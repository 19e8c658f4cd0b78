/*
 * Operates the main window's relay commands by key, check box and menu, and checks which frames
 * reach the fake card and how captions, marks, colours and enabled states follow the connection. A
 * command only sends frames; a mark changes when the card's next report arrives, which the tests
 * send themselves through Report. Expected frames are written as a command letter and a relay
 * mask, with T for toggle, O for on and F for off. Where an exact number matters, frames are
 * counted up to a fence, so a surplus one is seen.
 */
#include "MainWindowFixture.h"

#include <QMenu>

namespace {

// Shape colours: Gray while not connected or not yet reported, Lime for on and Red for off.
const QColor Gray(128, 128, 128);
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);

class RelayPanel : public MainWindowTest {
protected:
    void SetUp() override { Start(); }

    // enabled stands for being connected. The relay commands follow it, while one relay mode, the
    // connect command and the automatic connect box must stay usable in both cases.
    void ExpectRelayCommandsEnabled(bool enabled) {
        EXPECT_EQ(Form->Ui().AllOffAction->isEnabled(), enabled);
        for (int index = 0; index < 8; ++index) {
            EXPECT_EQ(Form->Ui().RelayActions[index]->isEnabled(), enabled) << index;
            EXPECT_EQ(Form->Ui().CheckBoxes[index]->isEnabled(), enabled) << index;
        }
        // The opposite of the relay commands: host and port can be edited only while there is no
        // connection.
        EXPECT_EQ(Form->Ui().HostEdit->isEnabled(), !enabled);
        EXPECT_EQ(Form->Ui().PortEdit->isEnabled(), !enabled);
        EXPECT_TRUE(Form->Ui().OneRelayAction->isEnabled());
        EXPECT_TRUE(Form->Ui().ConnectAction->isEnabled());
        EXPECT_TRUE(Form->Ui().AutoConnectCheckBox->isEnabled());
    }
};

// A single connection followed from start to end; the steps build on one another, so their order
// matters.
TEST_F(RelayPanel, StateTableThroughAConnection) {
    // Not connected, no report yet.
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
    EXPECT_EQ(Form->Ui().ConnectAction->Hint(), "Connect to your VM201");
    EXPECT_EQ(Form->Ui().ConnectButton->text(), "&Connect");
    ExpectRelayCommandsEnabled(false);
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), Gray);
        // Before a report the caption has the digit as its mnemonic: index 0 gives "Relay &1".
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->text(), QString("Relay &%1").arg(index + 1));
        EXPECT_TRUE(Form->Ui().CheckBoxes[index]->toolTip().isEmpty());
        EXPECT_FALSE(Form->Ui().CheckBoxes[index]->isChecked());
    }

    // Connected, no report yet: every relay grey (the card has said nothing yet), captions
    // unchanged.
    ConnectToCard();
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Disconnect");
    EXPECT_EQ(Form->Ui().ConnectAction->Hint(), "Disconnect");
    EXPECT_EQ(Form->Ui().ConnectButton->toolTip(), "Disconnect");
    // The connection alone enables the commands; they do not wait for the first report.
    ExpectRelayCommandsEnabled(true);
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), Gray);
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->text(), QString("Relay &%1").arg(index + 1));
    }

    // After a report with names: only relay 5 on.
    Card.Send(FakeCard::NameFrame(5, "Pump") + FakeCard::NameFrame(1, "Lamp"));
    // Sent after the names on the same connection, so these are read first. 0x10 has only bit 4
    // set, hence index 4 below.
    Report(0x10);
    for (int index = 0; index < 8; ++index) {
        // Two relays were named; the other six get their default name, now without the ampersand
        // of the caption shown before the report.
        const QString name = index == 4   ? "Pump"
                             : index == 0 ? "Lamp"
                                          : QString("Relay %1").arg(index + 1);
        const bool on = index == 4;
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->text(), name);
        EXPECT_EQ(Form->Ui().MIRelays[index]->text(), name);
        // The hint joins name and state: "Pump is on" for index 4, "Lamp is off" for index 0.
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->toolTip(), name + (on ? " is on" : " is off"));
        EXPECT_EQ(Form->Ui().CheckBoxes[index]->isChecked(), on) << index;
        EXPECT_EQ(Form->Ui().MIRelays[index]->isChecked(), on) << index;
        EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), on ? Lime : Red) << index;
    }

    // The card goes away: names, hints and marks stay, commands go grey.
    Card.CloseClient();
    // The card's close arrives through the event loop, so the window is given time to notice it.
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
    ExpectRelayCommandsEnabled(false);
    EXPECT_EQ(Form->Ui().CheckBoxes[4]->text(), "Pump");
    EXPECT_EQ(Form->Ui().CheckBoxes[4]->toolTip(), "Pump is on");
    EXPECT_TRUE(Form->Ui().CheckBoxes[4]->isChecked());
    // Only the shapes lose their colour. Together with the kept marks this shows the last known
    // state without presenting it as current.
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), Gray);
    // A connection's errors reach the window queued.
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty()) << "the card closing is no error";
}

// One key press and all it may send. key holds a Qt::Key value as an int and is cast back where it
// is used.
struct KeyCase {
    const char* name;
    bool oneRelayMode;
    int key;
    // The expected frames in sending order, each as command letter and relay mask.
    std::vector<std::pair<char, int>> frames;
};

void PrintTo(const KeyCase& test, std::ostream* out) {
    *out << test.name;
}

class RelayKeys : public RelayPanel, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RelayKeys, SendExactlyTheseFrames) {
    const KeyCase& test = GetParam();
    // SetChecked before connecting sets the mode quietly. Turning it on with Execute during a
    // connection sends eight off frames, which would be counted as the key's.
    Form->Ui().OneRelayAction->SetChecked(test.oneRelayMode);
    ConnectToCard();
    // Relay 3 is on beforehand. This gives the last loop a mark to find unchanged, and shows that
    // F3 in one relay mode sends O for a relay already on instead of toggling it.
    Report(0x04);
    QTest::keyClick(Form, static_cast<Qt::Key>(test.key));
    std::vector<std::string> expected;
    for (const auto& [command, mask] : test.frames)
        expected.push_back(Frame(command, mask));
    // Compares the frames that are due; the next check, taken at the fence, also catches one too
    // many.
    EXPECT_EQ(FramesReceived(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(FramesBeforeFence(), expected) << "no frame more";
    // Executing changes no mark: only the card's next report does.
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(Form->Ui().RelayActions[index]->Checked(), index == 2) << index;
}

// A relay key Fn acts on bit n - 1: F3 gives 0x04 and F8 gives 0x80. In one relay mode it sends
// eight frames in relay order, O for its own relay and F for the seven others. F10 sends F for all
// eight.
INSTANTIATE_TEST_SUITE_P(Keys, RelayKeys,
                         ::testing::Values(KeyCase{"F3Toggles", false, Qt::Key_F3, {{'T', 0x04}}},
                                           KeyCase{"F8Toggles", false, Qt::Key_F8, {{'T', 0x80}}},
                                           KeyCase{"F3InOneRelayMode",
                                                   true,
                                                   Qt::Key_F3,
                                                   {{'F', 0x01},
                                                    {'F', 0x02},
                                                    {'O', 0x04},
                                                    {'F', 0x08},
                                                    {'F', 0x10},
                                                    {'F', 0x20},
                                                    {'F', 0x40},
                                                    {'F', 0x80}}},
                                           KeyCase{"F1InOneRelayMode",
                                                   true,
                                                   Qt::Key_F1,
                                                   {{'O', 0x01},
                                                    {'F', 0x02},
                                                    {'F', 0x04},
                                                    {'F', 0x08},
                                                    {'F', 0x10},
                                                    {'F', 0x20},
                                                    {'F', 0x40},
                                                    {'F', 0x80}}},
                                           KeyCase{"F10AllOff",
                                                   false,
                                                   Qt::Key_F10,
                                                   {{'F', 0x01},
                                                    {'F', 0x02},
                                                    {'F', 0x04},
                                                    {'F', 0x08},
                                                    {'F', 0x10},
                                                    {'F', 0x20},
                                                    {'F', 0x40},
                                                    {'F', 0x80}}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RelayPanel, RelayCommandsDoNothingWhileNotConnected) {
    ConnectToCard();
    Form->Ui().ConnectAction->Execute();
    // The same command disconnects while connected. The check needs no wait, since the user's own
    // disconnect takes effect within the call.
    ASSERT_FALSE(Form->VM201().Connected());
    for (int key : {Qt::Key_F1, Qt::Key_F5, Qt::Key_F8, Qt::Key_F10})
        QTest::keyClick(Form, static_cast<Qt::Key>(key));
    QTest::mouseClick(Form->Ui().CheckBoxes[0], Qt::LeftButton, {}, QPoint(6, 8));
    // Connected again, the fence is the first frame: nothing was held back for the connection.
    ConnectToCard();
    EXPECT_TRUE(FramesBeforeFence().empty());
    // The connection ended above and the one made after the key presses; the presses themselves
    // opened none.
    EXPECT_EQ(Card.ClientsAccepted(), 2);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(RelayPanel, CheckBoxClickSendsOneToggleAndKeepsTheReportedMark) {
    ConnectToCard();
    Report(0x00);
    // On the box itself: Qt's check boxes take clicks on their box and caption only.
    QTest::mouseClick(Form->Ui().CheckBoxes[1], Qt::LeftButton, {}, QPoint(6, 8));
    // Box 1 is relay 2, so the mask is 1 << 1 = 0x02.
    EXPECT_EQ(FramesReceived(1), std::vector<std::string>{Frame('T', 0x02)});
    // A plain check box would flip with the click. This one has to stay as the card last reported
    // it, until the report of 0x02 below.
    EXPECT_FALSE(Form->Ui().CheckBoxes[1]->isChecked());
    Report(0x02);
    EXPECT_TRUE(Form->Ui().CheckBoxes[1]->isChecked());
    // Still the click's frame alone: setting the mark from a report must not run the toggle
    // command, or window and card would keep answering each other.
    EXPECT_EQ(FramesBeforeFence().size(), 1u) << "showing a report sends nothing back";
}

TEST_F(RelayPanel, MenuItemsRunTheSameCommands) {
    ConnectToCard();
    Form->Ui().MIRelays[6]->trigger();
    Form->Ui().MIAllrelaysoff->trigger();
    // One toggle and eight off frames make nine. The first is relay 7's, 1 << 6 = 0x40, and the
    // last switches relay 8 off, so the commands went out in the order they were triggered.
    const auto frames = FramesReceived(9);
    EXPECT_EQ(frames.front(), Frame('T', 0x40));
    EXPECT_EQ(frames.back(), Frame('F', 0x80));
}

TEST_F(RelayPanel, OneRelayModeSwitchesAllOffWhenTurnedOnOnly) {
    ConnectToCard();
    Form->Ui().OneRelayAction->Execute();
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
    EXPECT_TRUE(Form->Ui().OneRelayMI->isChecked());
    EXPECT_EQ(FramesReceived(8).size(), 8u);
    // The off frames run from relay 1 upwards, so the first has mask 0x01.
    EXPECT_EQ(Frames().front(), Frame('F', 0x01));
    Form->Ui().OneRelayAction->Execute();
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    // The count still includes the eight frames from turning the mode on, so eight means that
    // nothing was added.
    EXPECT_EQ(FramesBeforeFence().size(), 8u) << "turning the mode off sends nothing";
}

TEST_F(RelayPanel, OneRelayModeFlipsWhileNotConnected) {
    // No connection is made in this test: the mode belongs to the window and must flip without a
    // card and without an error box.
    Form->Ui().OneRelayAction->Execute();
    EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
    Form->Ui().OneRelayAction->Execute();
    EXPECT_FALSE(Form->Ui().OneRelayAction->Checked());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(RelayPanel, ActionsAreNamedAndBoundAsTheProgramDescribesThem) {
    struct Expected {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        // The relay's index for a relay action. It is also 0 for actions without a relay, so a tag
        // of 0 alone does not point to relay 1.
        int tag;
    };
    // These captions hold for a window that has not connected; during a connection ConnectAction
    // would read "&Disconnect".
    const Expected table[] = {
        {"ExitAction", "E&xit", QKeySequence(Qt::ALT | Qt::Key_X), 0},
        {"Relay1Action", "Relay &1", QKeySequence(Qt::Key_F1), 0},
        {"Relay8Action", "Relay &8", QKeySequence(Qt::Key_F8), 7},
        {"AllOffAction", "&All relays off", QKeySequence(Qt::Key_F10), 0},
        {"ConnectAction", "&Connect", QKeySequence(Qt::Key_F12), 0},
        {"AboutAction", "A&bout", QKeySequence(), 0},
        {"OneRelayAction", "&Switch only one Relay", QKeySequence(), 0},
        {"ConnectionsAction", "&Connections...", QKeySequence(), 0},
        {"PulseAction", "&Pulse...", QKeySequence(), 0},
    };
    for (const Expected& expected : table) {
        // Found by object name and type, so a renamed action gives null, and the ASSERT below
        // stops before it is used.
        auto* action = Form->findChild<TAction*>(expected.name);
        ASSERT_NE(action, nullptr) << expected.name;
        EXPECT_EQ(action->text(), expected.caption);
        EXPECT_EQ(action->shortcut(), expected.shortcut) << expected.name;
        EXPECT_EQ(action->Tag(), expected.tag);
    }
    EXPECT_TRUE(Form->Ui().Connections1->isVisible());
    // Connect, Reconnect automatically, Connections..., the saved connections' separator
    // (hidden while none is active) and Exit.
    EXPECT_EQ(Form->Ui().MIFile->actions().size(), 5);
    EXPECT_EQ(Form->Ui().MIRelay->actions().size(), 13);
    EXPECT_EQ(Form->centralWidget()->size(), QSize(280, 281 + 23)) << "eight relays and the input";
    // Equal minimum and maximum sizes are what fixes the size of a Qt window.
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize()) << "the window cannot be resized";
    EXPECT_TRUE(Form->Ui().HostEdit->hasFocus());
}

} // namespace

#include "MainWindowFixture.h"

#include "CardSession.h"
#include "ManualClock.h"

#include <QAction>

#include <functional>
#include <string>

namespace {

using State = TCardSession::State;

// The ways a user asks for relay 1's command: each flips a check mark of Qt's on its way.
struct AskCase {
    const char* Name;
    std::function<void(TMainForm&)> Ask;
};

void PrintTo(const AskCase& test, std::ostream* out) {
    *out << test.Name;
}

class CheckMark : public MainWindowTest, public ::testing::WithParamInterface<AskCase> {
protected:
    void SetUp() override {
        ReconnectClock = &Clock;
        Start();
    }

    // Relay 1's mark in every place it shows: the check box, the menu item, the action.
    void ExpectRelay1(bool on) {
        EXPECT_EQ(Form->Ui().CheckBoxes[0]->isChecked(), on) << "the check box";
        EXPECT_EQ(Form->Ui().MIRelays[0]->isChecked(), on) << "the menu item";
        EXPECT_EQ(Form->Ui().RelayActions[0]->Checked(), on) << "the action";
    }

    bool ToggleSent() {
        return WaitUntil([this] { return Card.CommandsButStatusRequests() == "T"; });
    }

    ManualClock Clock;
};

// A card that did not carry the command out (or carried it out and undid it) reports the
// state it had: every mark shows that report, though it equals the last one.
TEST_P(CheckMark, ShowsAReportEqualToTheLastAfterACommand) {
    for (const int relaysOn : {0x00, 0x01}) {
        SCOPED_TRACE(relaysOn);
        ConnectToCard();
        Report(relaysOn);
        ExpectRelay1(relaysOn != 0);
        Card.ClearReceived();
        GetParam().Ask(*Form);
        ASSERT_TRUE(ToggleSent());
        Report(relaysOn);
        ExpectRelay1(relaysOn != 0);
        Form->Ui().ConnectAction->Execute();
        ASSERT_TRUE(Card.WaitForClientGone());
    }
}

// The card froze with the command in flight and the connection was given up; back, it
// reports the relay as it was before the command.
TEST_P(CheckMark, ShowsTheReportAfterAFreezeAndTheCardsReturn) {
    ConnectToCard();
    Report(0x01);
    Card.ClearReceived();
    GetParam().Ask(*Form);
    ASSERT_TRUE(ToggleSent());
    Clock.Advance(30000);
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    ExpectRelay1(true);
    HandleQueuedCalls();
    ConnectToCard();
    Report(0x00);
    ExpectRelay1(false);
}

INSTANTIATE_TEST_SUITE_P(
    Asks, CheckMark,
    ::testing::Values(AskCase{"F1", [](TMainForm& form) { QTest::keyClick(&form, Qt::Key_F1); }},
                      AskCase{"CheckBoxClicked",
                              [](TMainForm& form) {
                                  QTest::mouseClick(form.Ui().CheckBoxes[0], Qt::LeftButton, {},
                                                    QPoint(6, 8));
                              }},
                      AskCase{"SpaceOnTheCheckBox",
                              [](TMainForm& form) {
                                  form.Ui().CheckBoxes[0]->setFocus();
                                  QTest::keyClick(form.Ui().CheckBoxes[0], Qt::Key_Space);
                              }},
                      AskCase{"MenuItem",
                              [](TMainForm& form) { form.Ui().MIRelays[0]->trigger(); }}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace

/*
 * Checks what the main window and its card session do when the connection to the fake card ends,
 * with automatic reconnecting off, on or switched midway. A manual clock drives the session's
 * waits, so a retry starts when a test calls Fire, and the requested delays are recorded for
 * comparison. The usual path is TurnOn, ConnectReady, a close or reset by the card, the Waiting
 * state, Fire, and a status frame that makes the session Ready again. Accepted connections, state
 * changes and boxes arrive through the event loop, so tests wait for them, and often finish with a
 * fence that brings any surplus connection or frame to light.
 */
#include "MainWindowFixture.h"

#include "CardSession.h"
#include "ManualClock.h"
#include "PulseFrm.h"

#include <QLabel>
#include <QSpinBox>

namespace {

// Shape colours: Gray while there is no live state to show, Lime for on and Red for off.
const QColor Gray(128, 128, 128);
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);

using State = TCardSession::State;

class Reconnect : public MainWindowTest {
protected:
    void SetUp() override {
        // Handed over before Start, so the window's session runs on the test's clock from the
        // beginning.
        ReconnectClock = &Clock;
        Start();
    }

    // The menu item toggles, so call this only while the option is off. A failing ASSERT here
    // leaves this helper, not the calling test.
    void TurnOn() {
        Form->Ui().MIAutoReconnect->trigger();
        ASSERT_TRUE(Form->Ui().AutoReconnectAction->Checked());
        ASSERT_TRUE(Form->Ui().MIAutoReconnect->isChecked());
    }

    State CurrentState() const { return Form->Session().CurrentState(); }
    // Suited to states that last until the test acts. Waiting is one of them: it holds until
    // Clock.Fire or a user command ends it.
    bool WaitForState(State state) {
        return WaitUntil([this, state] { return CurrentState() == state; });
    }

    // Connects through the session and lets the card report, as a card without sign-in does.
    void ConnectReady(int relaysOn = 0, int input = 0) {
        ConnectToCard();
        // Being connected is not yet Ready; the card's status frame takes the session there.
        // relaysOn is a mask, so 0x04 reports relay 3 as on.
        Card.Send(FakeCard::StatusFrame(relaysOn, 0, input));
        ASSERT_TRUE(WaitForState(State::Ready));
    }

    // Gives the received command letters in a row without status requests, so a sign-in reads UW:
    // the user name frame, then the password frame.
    std::string Commands() const { return Card.CommandsButStatusRequests(); }

    // The look of a stopped session, the same whether a wait was ended, a sign-in was cancelled or
    // refused, or the card closed with the option off.
    void ExpectPlainConnectCommand() {
        EXPECT_EQ(Form->windowTitle(), "Relvane");
        EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Connect");
        EXPECT_EQ(Form->Ui().ConnectAction->Hint(), "Connect to your VM201");
        EXPECT_FALSE(Form->Connection().ReconnectCountdown->isActive());
        EXPECT_TRUE(Form->Ui().HostEdit->isEnabled());
    }

    // seconds is the wait in whole seconds as shown to the user: the first delay of 500 ms appears
    // as 1, a delay of 16000 ms as 16.
    void ExpectWaitingShown(int seconds) {
        const QString status = QString("Reconnecting in %1 s").arg(seconds);
        EXPECT_EQ(Form->windowTitle(), "Relvane - " + status);
        EXPECT_EQ(Form->Ui().ConnectAction->Hint(), status);
        EXPECT_EQ(Form->Ui().ConnectButton->toolTip(), status);
        EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Disconnect") << "the command stops the wait";
        EXPECT_TRUE(Form->Connection().ReconnectCountdown->isActive());
        EXPECT_EQ(Form->Connection().ReconnectCountdown->interval(), 1000);
        EXPECT_FALSE(Form->Ui().HostEdit->isEnabled());
        EXPECT_FALSE(Form->Ui().RelayActions[0]->isEnabled());
        EXPECT_FALSE(Form->Ui().PulseAction->isEnabled());
        // The shapes turn grey although the check boxes keep the last report, so an old state does
        // not look like a live one.
        for (int index = 0; index < 8; ++index)
            EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), Gray) << index;
        EXPECT_EQ(Form->Ui().InputShape->BrushColor(), Gray);
    }

    // The session's waits end when the test says so; delays come without jitter.
    ManualClock Clock;
};

TEST_F(Reconnect, OffByDefaultSoARestartedCardIsLeftAlone) {
    EXPECT_FALSE(Form->Ui().AutoReconnectAction->Checked());
    EXPECT_TRUE(Form->Ui().MIAutoReconnect->isCheckable());
    EXPECT_FALSE(Form->Ui().MIAutoReconnect->isChecked());
    EXPECT_EQ(Form->Ui().MIAutoReconnect->text(), "&Reconnect automatically");
    EXPECT_TRUE(Form->Ui().MIFile->actions().contains(Form->Ui().MIAutoReconnect));

    ConnectToCard();
    Report(0x01);
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    // A pending clock would mean that the session had asked for a retry despite the option being
    // off.
    EXPECT_FALSE(Clock.Pending());
    EXPECT_EQ(CurrentState(), State::Stopped);
    ExpectPlainConnectCommand();
    EXPECT_EQ(Card.ClientsAccepted(), 1) << "no second connection";
    // Errors reach the window as queued calls, so these are run first; otherwise an empty Boxes
    // would prove nothing.
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());
    // The user's own connect is the fence: connections are accepted in order, so one made on
    // its own before it would show as a third.
    Form->Ui().ConnectAction->Execute();
    // Waits for at least two, not exactly two, so that a surplus connection ends the wait and is
    // caught by the exact count below.
    ASSERT_TRUE(
        WaitUntil([this] { return Card.ClientsAccepted() >= 2 && Form->VM201().Connected(); }));
    FramesBeforeFence();
    EXPECT_EQ(Card.ClientsAccepted(), 2) << "no second connection";
}

TEST_F(Reconnect, OnThroughACardRestartSignsInAgainAndShowsTheNewState) {
    TurnOn();
    int dialogs = 0;
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        ++dialogs;
        form.txtUsername->setText("bob");
        form.txtPassword->setText("pw");
        return int(QDialog::Accepted);
    };
    ConnectToCard();
    Card.Send(FakeCard::Frame('A'));
    // The card's A frame asks for a sign-in. Both answering frames are kept, to be compared with
    // what the reconnection sends.
    const std::vector<std::string> signIn = FramesReceived(2);
    EXPECT_EQ(Commands(), "UW");
    // Name 9 belongs to the input, after relays 1 to 8. The status frame goes last, so the names
    // have been handled by the time the session is Ready.
    Card.Send(FakeCard::NameFrame(1, "Lamp") + FakeCard::NameFrame(9, "Door") +
              FakeCard::StatusFrame(0x01, 0, 0));
    ASSERT_TRUE(WaitForState(State::Ready));
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->text(), "Lamp");
    EXPECT_TRUE(Form->Ui().CheckBoxes[0]->isChecked());
    EXPECT_EQ(Form->Ui().InputLabel->text(), "Door");
    // Drops the first sign-in, so the frames and commands checked from here on come from the
    // reconnection alone.
    Card.ClearReceived();

    // The card restarts: the window waits, and says so.
    Card.CloseClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    // A single entry: one retry has been asked for, with the first delay, and the clock has not
    // been fired yet.
    EXPECT_EQ(Clock.Delays, std::vector<int>{TCardSession::FirstRetryDelayMs});
    ExpectWaitingShown(1);
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->text(), "Lamp") << "the last report stays on screen";
    EXPECT_TRUE(Form->Ui().CheckBoxes[0]->isChecked());

    // The card is back; the credentials it took before are sent again without asking.
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Connected(); }));
    // Connected but not yet Ready: the countdown is gone from the title, while the word stays
    // until the card has reported.
    EXPECT_EQ(Form->windowTitle(), "Relvane - Reconnecting");
    EXPECT_FALSE(Form->Connection().ReconnectCountdown->isActive())
        << "counting only while waiting";
    Card.Send(FakeCard::Frame('A'));
    EXPECT_EQ(FramesReceived(2), signIn);
    // Mask 0x02 moves the mark from relay 1 to relay 2 and the last argument switches the input
    // on, so the checks below can tell the new report from the old one.
    Card.Send(FakeCard::NameFrame(2, "Fan") + FakeCard::StatusFrame(0x02, 0, 1));
    ASSERT_TRUE(WaitForState(State::Ready));
    EXPECT_FALSE(Form->Ui().CheckBoxes[0]->isChecked());
    EXPECT_TRUE(Form->Ui().CheckBoxes[1]->isChecked());
    EXPECT_EQ(Form->Ui().CheckBoxes[1]->text(), "Fan");
    EXPECT_EQ(Form->Ui().Shapes[0]->BrushColor(), Red);
    EXPECT_EQ(Form->Ui().Shapes[1]->BrushColor(), Lime);
    EXPECT_EQ(Form->Ui().InputShape->BrushColor(), Lime);
    EXPECT_EQ(Form->windowTitle(), "Relvane");
    EXPECT_EQ(Form->Ui().ConnectAction->text(), "&Disconnect");
    EXPECT_EQ(Form->Ui().ConnectAction->Hint(), "Disconnect");
    EXPECT_TRUE(Form->Ui().RelayActions[0]->isEnabled());

    // Nothing but the sign-in went out: reconnecting never writes a relay.
    FramesBeforeFence();
    // Read after the fence, so a relay command sent late would appear here too. The letters are
    // the second sign-in, as the first was cleared.
    EXPECT_EQ(Commands(), "UW");
    EXPECT_EQ(dialogs, 1) << "the dialog opened only for the user's own connect";
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());
}

struct StopCase {
    const char* name;
    // Runs the connect command, whose effect depends on the session: pressed during a wait it
    // stops the session, pressed again it connects.
    std::function<void(TMainForm&)> press;
};

void PrintTo(const StopCase& test, std::ostream* out) {
    *out << test.name;
}

class StoppingAWait : public Reconnect, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppingAWait, EndsItForGood) {
    TurnOn();
    ConnectReady();
    Card.CloseClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    GetParam().press(*Form);
    EXPECT_EQ(CurrentState(), State::Stopped);
    EXPECT_FALSE(Clock.Pending()) << "no attempt is due any more";
    ExpectPlainConnectCommand();
    EXPECT_EQ(Card.ClientsAccepted(), 1);
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());

    // The next press connects again, and is the fence: an attempt of the stopped wait would
    // have been accepted before it.
    GetParam().press(*Form);
    // At least two, so that an attempt left over from the stopped wait ends this loop and fails
    // the exact count at the end.
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() >= 2; }));
    Card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(WaitForState(State::Ready));
    FramesBeforeFence();
    // The connection from ConnectReady and the one from the second press.
    EXPECT_EQ(Card.ClientsAccepted(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StoppingAWait,
    ::testing::Values(StopCase{"F12", [](TMainForm& form) { QTest::keyClick(&form, Qt::Key_F12); }},
                      StopCase{"ConnectButton",
                               [](TMainForm& form) {
                                   QTest::mouseClick(form.Ui().ConnectButton, Qt::LeftButton);
                               }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Reconnect, ACardThatStaysAwayShowsOneErrorBoxAndWaitsEverLonger) {
    // Has to live to the end of the test, because the window's attempts go to its port and must be
    // refused there.
    const RefusingPort refusing;
    TurnOn();
    Form->Ui().PortEdit->setText(QString::number(refusing.Port()));
    Form->Ui().ConnectAction->Execute();
    ASSERT_TRUE(WaitForState(State::Waiting));
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    // attempt is the expected number of recorded delays. The user's own failed connect made the
    // first, so five fires bring the count to six. The size shows that this attempt has failed
    // too; the state alone could be left from the one before.
    for (int attempt = 2; attempt <= 6; ++attempt) {
        Clock.Fire();
        ASSERT_TRUE(WaitUntil([&] {
            return CurrentState() == State::Waiting && Clock.Delays.size() == size_t(attempt);
        })) << attempt;
    }
    // The delay doubles with each failure: 500 ms doubled five times is 16000 ms.
    EXPECT_EQ(Clock.Delays, (std::vector<int>{500, 1000, 2000, 4000, 8000, 16000}));
    HandleQueuedCalls();
    // Six failures but a single box: only the first error of an outage is shown.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, "Relvane");
    EXPECT_EQ(Boxes[0].text, "Connection failed. The attempt to connect was forcefully rejected.");
    ExpectWaitingShown(16);

    // The countdown follows the clock, once a second: its next tick is due within one, and
    // the usual wait leaves a loaded machine room to be late with it.
    Clock.Now += 1000;
    // 16 s less the 1000 ms just added leaves 15. Now is moved without Fire, so the wait goes on
    // and only the displayed time changes.
    EXPECT_TRUE(WaitUntil([this] {
        return Form->windowTitle() == "Relvane - Reconnecting in 15 s";
    })) << Form->windowTitle().toStdString();

    QTest::keyClick(Form, Qt::Key_F12);
    EXPECT_EQ(CurrentState(), State::Stopped);
    ExpectPlainConnectCommand();
}

// A reset is an error ("Socket error 10054"), shown once for the outage; the refused attempts
// that follow show nothing more until the card was back.
TEST_F(Reconnect, EachOutageShowsItsFirstErrorOnce) {
    TurnOn();
    ConnectReady();
    Card.StopListening();
    // A reset, unlike a plain close, ends the connection with an error and so provides the first
    // box. With listening stopped, the attempts fired below are refused.
    Card.ResetClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    // The reset itself asked for the first delay, so the list has 2 entries after the first
    // refused attempt and 3 after the second.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Clock.Fire();
        ASSERT_TRUE(WaitUntil([&] { return Clock.Delays.size() == size_t(attempt + 1); }));
    }
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    HandleQueuedCalls();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Socket error 10054.");

    // Back, then away again: a new outage, a new box.
    ASSERT_TRUE(Card.ResumeListening());
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
    // Reaching Ready ends the outage, which entitles the next one to a box of its own.
    Card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(WaitForState(State::Ready));
    EXPECT_EQ(Form->windowTitle(), "Relvane");
    Card.StopListening();
    // A plain close is no error, so the second box comes from the refused attempt that Fire
    // starts.
    Card.CloseClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Boxes.size() == 2; }));
    HandleQueuedCalls();
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].text, "Connection failed. The attempt to connect was forcefully rejected.");
}

TEST_F(Reconnect, TurningItOffEndsAWaitButKeepsAConnection) {
    TurnOn();
    ConnectReady(0x04);
    Form->Ui().MIAutoReconnect->trigger();
    EXPECT_FALSE(Form->Ui().AutoReconnectAction->Checked());
    EXPECT_EQ(CurrentState(), State::Ready) << "the connection stays up";

    // Switched on again before the card closes, since without the option the session would stop
    // instead of waiting.
    Form->Ui().MIAutoReconnect->trigger();
    Card.CloseClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    Form->Ui().MIAutoReconnect->trigger();
    EXPECT_EQ(CurrentState(), State::Stopped);
    EXPECT_FALSE(Clock.Pending());
    ExpectPlainConnectCommand();
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Reconnect, TurnedOnDuringAConnectionTakesOverWhenItEnds) {
    ConnectToCard();
    Report(0x01);
    TurnOn();
    Card.CloseClient();
    // The connection was the session's all along: it tries again after its first delay.
    ASSERT_TRUE(WaitForState(State::Waiting));
    EXPECT_EQ(Clock.Delays, std::vector<int>{TCardSession::FirstRetryDelayMs});
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
    Card.Send(FakeCard::StatusFrame(0x08));
    ASSERT_TRUE(WaitForState(State::Ready));
    // 0x08 is relay 4, index 3. Box 0, set by the earlier report 0x01, must be cleared by the new
    // one.
    EXPECT_TRUE(Form->Ui().CheckBoxes[3]->isChecked());
    EXPECT_FALSE(Form->Ui().CheckBoxes[0]->isChecked());
    // Compared by address: after the reconnection the window still uses the session's own card
    // object.
    EXPECT_EQ(&Form->VM201(), &Form->Session().Card());

    // The user's own disconnect is no reason to reconnect.
    QTest::keyClick(Form, Qt::Key_F12);
    EXPECT_EQ(CurrentState(), State::Stopped);
    EXPECT_FALSE(Clock.Pending());
    // Empty because the card asked for no sign-in and no relay was switched.
    EXPECT_EQ(Commands(), "");
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty());
}

// A box still open when the card is back would tell of an outage that is over, above the
// squares of the new connection: it closes by itself.
TEST_F(Reconnect, AnErrorBoxStillOpenWhenTheCardIsBackClosesByItself) {
    TurnOn();
    ConnectReady();
    bool closedByItself = false;
    QColor shownWhenClosed;
    // Runs in place of the box and brings the card back from inside that call, so the window has
    // to handle the new connection while showing the box has not yet returned.
    MessageBox::SetReplacement([&](const MessageBox::Shown& shown) {
        Boxes.push_back(shown);
        ASSERT_NE(shown.dismissal, nullptr) << "a box the window cannot close";
        bool closed = false;
        // The closer notes that it was called and the colour of relay 1's shape at that moment.
        // Lime proves that the report was on screen before the box was closed.
        shown.dismissal->SetCloser([&] {
            closed = true;
            shownWhenClosed = Form->Ui().Shapes[0]->BrushColor();
        });
        // Open like a real box while the card comes back and reports.
        ASSERT_TRUE(Card.ResumeListening());
        Clock.Fire();
        ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
        Report(0x01);
        // closed lives only as long as this call, so the outcome is handed to the variable of the
        // test.
        closedByItself = WaitUntil([&] { return closed; });
    });
    // A reset is an error, and the port refuses meanwhile.
    Card.StopListening();
    // Raises the error that opens the box; only then does the replacement resume listening.
    Card.ResetClient();
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    // A failed ASSERT in the replacement leaves just that lambda, so the test has to ask for
    // failures itself.
    EXPECT_FALSE(HasFailure());
    EXPECT_TRUE(closedByItself);
    EXPECT_EQ(shownWhenClosed, Lime) << "closed once the card had reported";
    EXPECT_EQ(CurrentState(), State::Ready);
    HandleQueuedCalls();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Socket error 10054.");
}

TEST_F(Reconnect, RefusedCredentialsOnAReconnectionStopIt) {
    TurnOn();
    Dialog->RunModal = [](TAuthenticationForm& form) {
        form.txtUsername->setText("bob");
        form.txtPassword->setText("pw");
        return int(QDialog::Accepted);
    };
    ConnectToCard();
    Card.Send(FakeCard::Frame('A'));
    FramesReceived(2);
    Card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(WaitForState(State::Ready));
    Card.CloseClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
    // Without this the next FramesReceived would count the first connection's sign-in.
    Card.ClearReceived();
    Card.Send(FakeCard::Frame('A'));
    FramesReceived(2);
    // The card's password changed while it was away.
    Card.Send(FakeCard::Frame('X'));
    // The X frame refuses the sign-in and takes the session to Stopped, not to Waiting, although
    // the option is on.
    ASSERT_TRUE(WaitForState(State::Stopped));
    HandleQueuedCalls();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Authentication failed");
    EXPECT_FALSE(Clock.Pending()) << "wrong credentials are not tried again";
    ExpectPlainConnectCommand();
}

TEST_F(Reconnect, CancelInTheSignInDialogStopsTheSession) {
    TurnOn();
    Dialog->RunModal = [](TAuthenticationForm&) { return int(QDialog::Rejected); };
    ConnectToCard();
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitForState(State::Stopped));
    // Cancelling also closes the connection from the window's side; the session does not stay
    // connected without a sign-in.
    EXPECT_TRUE(Card.WaitForClientGone());
    EXPECT_FALSE(Clock.Pending());
    EXPECT_EQ(Commands(), "");
    ExpectPlainConnectCommand();
}

TEST_F(Reconnect, PulseAndRelayCommandsGoThroughTheSessionsCard) {
    TurnOn();
    ConnectReady();
    QTest::keyClick(Form, Qt::Key_F2);
    SetPulseDialogRunner([](TPulseForm& form) {
        form.LengthSpinBox->setValue(3);
        return int(QDialog::Accepted);
    });
    Form->Ui().PulseAction->Execute();
    // Cleared at once, because this fixture has no TearDown of its own that would do it.
    SetPulseDialogRunner(nullptr);
    // F2 toggles relay 2, mask 0x02. The dialog changes only the length, so the pulse goes to the
    // offered relay 1, mask 0x01, in seconds.
    EXPECT_EQ(FramesReceived(2),
              (std::vector<std::string>{
                  Frame('T', 0x02),
                  FakeCard::Frame('P', {0x01, 3, 's'}).toHex(' ').toUpper().toStdString()}));
}

} // namespace

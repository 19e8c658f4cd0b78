/*
 * These tests run the main window against a fake card and check that the panel shows what the
 * current connection reported, and that dialogs and error boxes cope with a connection ending
 * under them. A test scripts the sign-in or pulse dialog, connects, sends frames from the card,
 * waits for the window or session to take them in, and then reads widgets, message boxes and sent
 * commands. Everything crosses the event loop, so a step that depends on an earlier one waits for
 * its effect first. Reconnect waits end when the manual clock is fired, which the tests do once
 * the session is in its waiting state.
 */
#include "MainWindowFixture.h"

#include "CardSession.h"
#include "ManualClock.h"
#include "PulseFrm.h"

#include <QLabel>

#include <QTimer>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace {

// Three colours for three answers: gray means nothing reported, lime on, red off. A check mark
// can't tell the first from the last, so the colour and the hint have to.
const QColor Gray(128, 128, 128);
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);

using State = TCardSession::State;

// What the panel tells about the card: nothing at all, or one report's relays and input.
struct Shown {
    bool anything;
    // Bit 0 is relay 1 and bit 7 is relay 8, so 0x81 means relays 1 and 8 are on.
    int relaysOn;
    bool inputOn;
};
// With anything false the other two values don't count: ExpectPanel then wants gray shapes,
// cleared marks and empty hints.
constexpr Shown Nothing{false, 0, false};

// Starts the window on a manual clock for each test and holds the steps and checks that the
// fixtures below share.
class ReportedState : public MainWindowTest {
protected:
    void SetUp() override {
        // Has to come before Start, so that the window comes up with this clock and a reconnect
        // wait ends by Fire, not by real time passing.
        ReconnectClock = &Clock;
        Start();
    }

    // The menu item is triggered and the action is checked, which also shows that the two are tied
    // together. A failed assertion here leaves this helper but not the calling test.
    void TurnOnReconnect() {
        Form->Ui().MIAutoReconnect->trigger();
        ASSERT_TRUE(Form->Ui().AutoReconnectAction->Checked());
    }

    bool WaitForState(State state) {
        // Gives false when the time runs out, so callers wrap it in ASSERT_TRUE to stop there.
        return WaitUntil([this, state] { return Form->Session().CurrentState() == state; });
    }

    // Replaces the dialog's modal loop with a function that fills in the fields and accepts at
    // once. The strings are captured by value because the function runs long after this call has
    // returned.
    void AcceptSignInAs(const QString& user, const QString& password) {
        Dialog->RunModal = [user, password](TAuthenticationForm& form) {
            form.txtUsername->setText(user);
            form.txtPassword->setText(password);
            return int(QDialog::Accepted);
        };
    }

    // Every place the panel shows a state: indicators, marks (check boxes and menu items),
    // the relays' hints, and the input's colour and hint.
    void ExpectPanel(const Shown& shown) {
        for (int index = 0; index < 8; ++index) {
            // For relaysOn 0x20, index 5 gives 0x20 & 0x20, so relay 6 is on; the other indexes
            // give 0. Without a report the result is false whatever the mask holds.
            const bool on = shown.anything && (shown.relaysOn & (1 << index)) != 0;
            const QColor color = !shown.anything ? Gray : on ? Lime : Red;
            EXPECT_EQ(Form->Ui().Shapes[index]->BrushColor(), color) << "relay " << index + 1;
            EXPECT_EQ(Form->Ui().CheckBoxes[index]->isChecked(), on) << "relay " << index + 1;
            EXPECT_EQ(Form->Ui().MIRelays[index]->isChecked(), on) << "relay " << index + 1;
            // The hint is read once from the action, checked, and then compared with the check
            // box's tooltip, so the two can't drift apart.
            const QString hint = Form->Ui().RelayActions[index]->Hint();
            if (shown.anything)
                EXPECT_TRUE(hint.endsWith(on ? " is on" : " is off")) << hint.toStdString();
            else
                EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
            EXPECT_EQ(Form->Ui().CheckBoxes[index]->toolTip(), hint);
        }
        const QColor input = !shown.anything ? Gray : shown.inputOn ? Lime : Red;
        EXPECT_EQ(Form->Ui().InputShape->BrushColor(), input);
        const QString inputHint = Form->Ui().InputLabel->toolTip();
        if (shown.anything)
            EXPECT_TRUE(inputHint.endsWith(shown.inputOn ? " is on" : " is off"))
                << inputHint.toStdString();
        else
            EXPECT_TRUE(inputHint.isEmpty()) << inputHint.toStdString();
        EXPECT_EQ(Form->Ui().InputShape->toolTip(), inputHint);
    }

    void TearDown() override {
        // The runner is set through a free function and outlives the fixture, while the lambdas
        // given to it capture the fixture or a test's locals. Left in place, it would reach into
        // dead objects in a later test.
        SetPulseDialogRunner(nullptr);
        MainWindowTest::TearDown();
    }

public:
    // Status requests are left out because their number depends on timing; exact comparisons such
    // as "UW" would otherwise be unstable. Public, because the case lambdas aren't members of the
    // fixture.
    std::string Commands() const { return Card.CommandsButStatusRequests(); }
    // Counts one command letter over the whole test, across reconnections: a second sign-in brings
    // 'W' to 2, not back to 1.
    int CommandsSent(char command) const {
        const std::string commands = Commands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), command));
    }

protected:
    ManualClock Clock;
};

// Declared ahead because the two types need each other: PanelCase takes the fixture in its
// function, and the fixture takes PanelCase as its parameter type.
class PanelMoments;

struct PanelCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    // Brings the window to the moment looked at.
    std::function<void(PanelMoments&)> reach;
    Shown expected;
    bool connected;
    // Separate from connected, because a reconnecting session is connected while it signs in but
    // lets no command out until it is ready. A plain connection takes commands at once.
    bool commandsEnabled;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const PanelCase& test, std::ostream* out) {
    *out << test.name;
}

class PanelMoments : public ReportedState, public ::testing::WithParamInterface<PanelCase> {
public:
    // The test's steps reach the fixture's members through these.
    FakeCard& TheCard() { return Card; }
    TMainForm& TheForm() { return *Form; }
    ManualClock& TheClock() { return Clock; }
    void Connect() { ConnectToCard(); }
    void SendReport(int relaysOn, int input) { Report(relaysOn, input); }
    void TurnOn() { TurnOnReconnect(); }
    bool WaitFor(State state) { return WaitForState(state); }
    void Accept() { AcceptSignInAs("bob", "pw"); }
    const std::vector<MessageBox::Shown>& ShownBoxes() const { return Boxes; }
};

TEST_P(PanelMoments, ShowOnlyWhatThisConnectionReported) {
    const PanelCase& test = GetParam();
    test.reach(*this);
    // An assertion that fails inside reach returns from that lambda alone. Without this check the
    // panel would be judged at a moment the case never arrived at.
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Form->VM201().Connected(), test.connected);
    ExpectPanel(test.expected);
    EXPECT_EQ(Form->Ui().RelayActions[0]->isEnabled(), test.commandsEnabled);
    EXPECT_EQ(Form->Ui().CheckBoxes[0]->isEnabled(), test.commandsEnabled);
    EXPECT_EQ(Form->Ui().AllOffAction->isEnabled(), test.commandsEnabled);
    EXPECT_EQ(Form->Ui().PulseAction->isEnabled(), test.commandsEnabled);
}

// Connects, lets the card report relays 1 and 5 and the input on, then ends that connection.
void EarlierConnectionReported(PanelMoments& test) {
    test.Connect();
    test.SendReport(0x11, 1);
    test.TheCard().CloseClient();
    // The card's side closes first and the window learns of it through the event loop. Connecting
    // again before that would start from a window that still counts as connected.
    ASSERT_TRUE(WaitUntil([&] { return !test.TheForm().VM201().Connected(); }));
}

// The last argument names the rows, so one can be run alone by a filter such as
// Moments/PanelMoments.ShowOnlyWhatThisConnectionReported/AtStart.
INSTANTIATE_TEST_SUITE_P(
    Moments, PanelMoments,
    ::testing::Values(
        PanelCase{"AtStart", [](PanelMoments&) {}, Nothing, false, false},
        PanelCase{"FirstConnectionBeforeAnyStatus", [](PanelMoments& test) { test.Connect(); },
                  Nothing, true, true},
        PanelCase{"FirstConnectionAfterAStatus",
                  [](PanelMoments& test) {
                      test.Connect();
                      test.SendReport(0x81, 1);
                  },
                  Shown{true, 0x81, true}, true, true},
        PanelCase{"ConnectedAgainBeforeAnyStatus",
                  [](PanelMoments& test) {
                      EarlierConnectionReported(test);
                      test.Connect();
                  },
                  Nothing, true, true},
        // The card changed while away and then refused the credentials: still connected,
        // and nothing reported on this connection.
        PanelCase{"ConnectedAgainAndRefusedAtSignIn",
                  [](PanelMoments& test) {
                      EarlierConnectionReported(test);
                      // The dialog's answer must be in place before the card's 'A' frame asks for
                      // credentials.
                      test.Accept();
                      test.Connect();
                      test.TheCard().Send(FakeCard::Frame('A'));
                      // Waits for the password frame to go out, so that the 'X' that follows
                      // refuses a sign-in the card has really received.
                      ASSERT_TRUE(WaitUntil([&] { return test.CommandsSent('W') == 1; }));
                      test.TheCard().Send(FakeCard::Frame('X'));
                      ASSERT_TRUE(WaitUntil([&] { return !test.ShownBoxes().empty(); }));
                      ASSERT_EQ(test.ShownBoxes()[0].text, "Authentication failed");
                  },
                  Nothing, true, true},
        PanelCase{"ConnectedAgainAfterItsStatus",
                  [](PanelMoments& test) {
                      EarlierConnectionReported(test);
                      test.Connect();
                      // Relay 6 on and the input off share nothing with the earlier 0x11 and input
                      // on, so anything left over from that connection would show.
                      test.SendReport(0x20, 0);
                  },
                  Shown{true, 0x20, false}, true, true},
        // Reconnecting: the session is connected again and signs in; the earlier
        // connection's states are not shown, and no command can go out.
        PanelCase{"ReconnectedWhileSigningIn",
                  [](PanelMoments& test) {
                      // Reconnecting is turned on before connecting, so that the session runs this
                      // connection and later goes to Waiting when the card drops it.
                      test.TurnOn();
                      test.Accept();
                      test.Connect();
                      test.TheCard().Send(FakeCard::Frame('A'));
                      ASSERT_TRUE(WaitUntil([&] { return test.CommandsSent('W') == 1; }));
                      // The report is what takes the session to Ready; the next row gets there
                      // with no sign-in at all.
                      test.SendReport(0x11, 1);
                      ASSERT_TRUE(test.WaitFor(State::Ready));
                      test.TheCard().CloseClient();
                      ASSERT_TRUE(test.WaitFor(State::Waiting));
                      test.TheClock().Fire();
                      // The count includes the first connection, so 2 means that the attempt
                      // started by Fire was accepted.
                      ASSERT_TRUE(WaitUntil([&] { return test.TheCard().ClientsAccepted() == 2; }));
                      ASSERT_TRUE(test.WaitFor(State::SigningIn));
                      ASSERT_TRUE(WaitUntil([&] { return test.TheForm().VM201().Connected(); }));
                      test.TheCard().Send(FakeCard::Frame('A'));
                      // Signed in again with the credentials the card took before.
                      ASSERT_TRUE(WaitUntil([&] { return test.CommandsSent('W') == 2; }));
                  },
                  Nothing, true, false},
        PanelCase{"ReconnectedAfterItsStatus",
                  [](PanelMoments& test) {
                      test.TurnOn();
                      test.Connect();
                      test.SendReport(0x11, 1);
                      ASSERT_TRUE(test.WaitFor(State::Ready));
                      test.TheCard().CloseClient();
                      ASSERT_TRUE(test.WaitFor(State::Waiting));
                      test.TheClock().Fire();
                      ASSERT_TRUE(WaitUntil([&] { return test.TheCard().ClientsAccepted() == 2; }));
                      ASSERT_TRUE(test.WaitFor(State::SigningIn));
                      // Relay 3 alone, which was off in the earlier 0x11, so both a missing update
                      // and a merged one would fail.
                      test.SendReport(0x04, 0);
                      ASSERT_TRUE(test.WaitFor(State::Ready));
                  },
                  Shown{true, 0x04, false}, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// A box runs a modal loop, and the session goes on inside it: every outage while one is open
// would nest one identical box more, each still open after the card is back.
TEST_F(ReportedState, OutagesWhileAConnectionErrorIsOpenAddNoSecondBox) {
    TurnOnReconnect();
    ConnectToCard();
    Report(0x00);
    ASSERT_TRUE(WaitForState(State::Ready));

    // The card goes and refuses connections; the attempt after the first wait is refused, a
    // connection error. (The first outage's box opens while that is waited for.)
    const auto outage = [this] {
        // Listening stops before the client is dropped, so that no attempt after the drop can slip
        // in and be accepted.
        Card.StopListening();
        Card.CloseClient();
        ASSERT_TRUE(WaitForState(State::Waiting));
        // Taken after Waiting is reached and before Fire, so that a longer list means the fired
        // attempt failed and a new wait began.
        const size_t attempts = Clock.Delays.size();
        Clock.Fire();
        ASSERT_TRUE(WaitUntil([&] { return Clock.Delays.size() > attempts; }));
    };
    // The argument is the total of connections accepted so far, the first one included. The card
    // must listen again before the clock fires, or that attempt would be refused too.
    const auto cardBack = [this](int clients) {
        ASSERT_TRUE(Card.ResumeListening());
        Clock.Fire();
        ASSERT_TRUE(WaitUntil([&] { return Card.ClientsAccepted() == clients; }));
        Report(0x00);
        ASSERT_TRUE(WaitForState(State::Ready));
    };

    // depth is the number of boxes open now and deepest its highest value; a second box opened
    // inside the first would make it 2.
    int depth = 0;
    int deepest = 0;
    bool whileOpenDone = false;
    // Takes the place of the fixture's own handling of boxes, so it has to fill Boxes itself.
    MessageBox::SetReplacement([&](const MessageBox::Shown& shown) {
        Boxes.push_back(shown);
        deepest = std::max(deepest, ++depth);
        // Open like a real box while three more outages come and go.
        if (Boxes.size() == 1) {
            // The initial connection was number 1. The rounds bring connections 2, 3 and 4, each
            // followed by an outage, and the call after the loop brings number 5 and leaves the
            // card back.
            for (int clients = 2; clients <= 4; ++clients) {
                cardBack(clients);
                outage();
            }
            cardBack(5);
            whileOpenDone = true;
        }
        // Reached even if a step above failed, since the assertions in cardBack and outage return
        // from those lambdas only.
        --depth;
    });
    // The three further outages run inside this call's own waits, when the box opens. Its last
    // condition still holds afterwards, because the list of delays has only grown.
    outage();
    // The longer limit covers the whole series of outages. Waiting for depth 0 makes sure that the
    // box has closed and not just finished its work.
    ASSERT_TRUE(WaitUntil([&] { return whileOpenDone && depth == 0; }, 20000));
    EXPECT_FALSE(HasFailure());
    EXPECT_EQ(deepest, 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Connection failed. The attempt to connect was forcefully rejected.");
    EXPECT_EQ(Form->Session().CurrentState(), State::Ready);

    // One at a time, not one ever: the next outage after the box was closed has its own.
    outage();
    ASSERT_TRUE(WaitUntil([this] { return Boxes.size() == 2; }));
    EXPECT_EQ(deepest, 1);
}

struct EndCase {
    const char* name;
    bool reconnect;
    std::function<void(FakeCard&)> end;
    State after;
    // The full list of box texts in order; an empty list means that no box may appear.
    std::vector<std::string> boxes;
};

void PrintTo(const EndCase& test, std::ostream* out) {
    *out << test.name;
}

class SignInDialogEnd : public ReportedState, public ::testing::WithParamInterface<EndCase> {};

// The real modal loop runs; the connection ends inside it. OK could send nothing any more, so
// the dialog closes, and closing it for that is no Cancel: a session goes on reconnecting.
TEST_P(SignInDialogEnd, ClosesWhenItsConnectionEnds) {
    const EndCase& test = GetParam();
    if (test.reconnect)
        TurnOnReconnect();
    ConnectToCard();
    int showings = 0;
    bool returned = false;
    bool timedOut = false;
    // Unlike AcceptSignInAs, this runs the form's real exec, because the test is about what ends
    // that loop.
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        ++showings;
        // A zero timer fires once exec has started its loop, so the connection ends with the
        // dialog already open and not before.
        QTimer::singleShot(0, &form, [&] { test.end(Card); });
        // A dialog that stays open is answered OK after a while: its frames then show.
        QTimer safety;
        // The timer is local, so it is destroyed when this function returns and can't touch the
        // form later.
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            timedOut = true;
            form.txtUsername->setText("bob");
            form.txtPassword->setText("pw");
            form.done(QDialog::Accepted);
        });
        // Shorter than the 10000 waited below, so a dialog that stays open is reported as such and
        // not as a wait that ran out.
        safety.start(5000);
        const int result = form.exec();
        returned = true;
        return result;
    };
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([&] { return returned; }, 10000));
    EXPECT_FALSE(timedOut) << "the dialog stayed open";
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(showings, 1);
    // No user name or password frame went out, so the dialog's closing wasn't taken for OK.
    EXPECT_EQ(Commands(), "");
    EXPECT_FALSE(Form->VM201().Connected());
    EXPECT_EQ(Form->Session().CurrentState(), test.after);
    // A box may still be waiting as a queued call; these are run first so that an unexpected late
    // one is counted too.
    HandleQueuedCalls();
    std::vector<std::string> texts;
    for (const MessageBox::Shown& box : Boxes)
        texts.push_back(box.text.toStdString());
    EXPECT_EQ(texts, test.boxes);
}

INSTANTIATE_TEST_SUITE_P(Ends, SignInDialogEnd,
                         ::testing::Values(EndCase{"PlainConnectionClosedByTheCard",
                                                   false,
                                                   [](FakeCard& card) { card.CloseClient(); },
                                                   State::Stopped,
                                                   {}},
                                           EndCase{"SessionStoppedByARefusal",
                                                   true,
                                                   [](FakeCard& card) {
                                                       // This needs the session: on a plain connection a
                                                       // refusal leaves the card connected, as
                                                       // ConnectedAgainAndRefusedAtSignIn shows, and the
                                                       // dialog would have no reason to close.
                                                       card.Send(FakeCard::Frame('X'));
                                                   },
                                                   State::Stopped,
                                                   {"Authentication failed"}},
                                           EndCase{"SessionWaitingForTheCardToComeBack",
                                                   true,
                                                   [](FakeCard& card) { card.CloseClient(); },
                                                   State::Waiting,
                                                   {}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The parameter is whether automatic reconnecting is on: false is a plain connection, true a
// session.
class PulseOnAGoneCard : public ReportedState, public ::testing::WithParamInterface<bool> {};

TEST_P(PulseOnAGoneCard, SaysNotConnected) {
    if (GetParam())
        TurnOnReconnect();
    ConnectToCard();
    Report(0x00);
    // The pulse command must be available at first, or the test would say nothing about a card
    // that goes while the dialog is open.
    ASSERT_TRUE(Form->Ui().PulseAction->isEnabled());
    SetPulseDialogRunner([this](TPulseForm&) {
        // The card goes while the dialog is open.
        Card.CloseClient();
        // The loss is waited for inside the dialog, so the window already knows of it when the
        // accepted pulse comes back.
        EXPECT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
        return int(QDialog::Accepted);
    });
    Form->Ui().PulseAction->Execute();
    HandleQueuedCalls();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, "Relvane");
    EXPECT_EQ(Boxes[0].text, "Not connected to the card.");
    EXPECT_EQ(Commands(), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, PulseOnAGoneCard, ::testing::Values(false, true),
                         [](const auto& test) {
                             return std::string(test.param ? "Session" : "PlainConnection");
                         });

// The window holds the session's card read-only, and through it the relays too: no relay
// frame can bypass the session.
static_assert(std::is_same_v<decltype(std::declval<TCardSession&>().Card()), const TVM201&>,
              "the session's card component is read-only");
// These checks look at types alone, at compile time: decltype and declval evaluate nothing, so no
// card or relay is needed.
static_assert(std::is_same_v<decltype(std::declval<const TVM201&>().Relays().GetRelay(0)),
                             const TVM201Relay*>,
              "a read-only card's relays cannot be switched");
static_assert(std::is_same_v<decltype(std::declval<const TVM201Relay&>().Card()), const TVM201*>,
              "a read-only relay does not lead back to a card that sends");

TEST_F(ReportedState, NoRelayFrameGoesOutWhileTheSessionSignsIn) {
    TurnOnReconnect();
    ConnectToCard();
    ASSERT_TRUE(WaitForState(State::SigningIn));
    int pulseDialogs = 0;
    // Counts openings, because the dialog itself must not come up, even if no frame would follow
    // from it.
    SetPulseDialogRunner([&](TPulseForm&) {
        ++pulseDialogs;
        return int(QDialog::Accepted);
    });
    // Run twice, before the card asks for credentials and again from inside the sign-in dialog. It
    // goes through shortcuts, check boxes, menu items and the mode switch, as each is a way of its
    // own to a command.
    const auto tryEveryRelayCommand = [this] {
        EXPECT_FALSE(Form->Ui().RelayActions[0]->isEnabled());
        EXPECT_FALSE(Form->Ui().AllOffAction->isEnabled());
        EXPECT_FALSE(Form->Ui().PulseAction->isEnabled());
        for (int key : {Qt::Key_F1, Qt::Key_F4, Qt::Key_F8, Qt::Key_F10})
            QTest::keyClick(Form, static_cast<Qt::Key>(key));
        // The point is near the corner where the box itself is drawn, so that the click would
        // toggle an enabled check box.
        for (QCheckBox* checkBox : Form->Ui().CheckBoxes)
            QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(6, 8));
        Form->Ui().MIRelays[2]->trigger();
        Form->Ui().MIAllrelaysoff->trigger();
        Form->Ui().MIPulse->trigger();
        // The mode flips, but switching all off waits for a ready session like any command.
        Form->Ui().OneRelayAction->Execute();
        EXPECT_TRUE(Form->Ui().OneRelayAction->Checked());
        // Flips the mode back, so that the second run starts from the same state and its check for
        // a set mode holds again.
        Form->Ui().OneRelayAction->Execute();
    };
    tryEveryRelayCommand();
    Dialog->RunModal = [&](TAuthenticationForm& form) {
        tryEveryRelayCommand();
        form.txtUsername->setText("bob");
        form.txtPassword->setText("pw");
        return int(QDialog::Accepted);
    };
    Card.Send(FakeCard::Frame('A'));
    // The sign-in answer is the fence: it went out after every attempt above.
    ASSERT_TRUE(WaitUntil([this] { return CommandsSent('W') == 1; }));
    // The user name frame and then the password frame, with nothing before, between or after them.
    EXPECT_EQ(Commands(), "UW");
    EXPECT_EQ(pulseDialogs, 0);
    EXPECT_TRUE(Boxes.empty());

    // Ready: the same key now goes out.
    Report(0x00);
    ASSERT_TRUE(WaitForState(State::Ready));
    EXPECT_TRUE(Form->Ui().RelayActions[0]->isEnabled());
    QTest::keyClick(Form, Qt::Key_F1);
    ASSERT_TRUE(WaitUntil([this] { return CommandsSent('T') == 1; }));
    // The whole string is compared, so it also shows that none of the earlier attempts was kept
    // and sent once the session became ready.
    EXPECT_EQ(Commands(), "UWT");
}

} // namespace

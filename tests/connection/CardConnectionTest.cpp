#include "CardConnection.h"

#include "CardSession.h"
#include "Exceptions.h"
#include "FakeCard.h"
#include "ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = TCardSession::State;
using Outcome = TCardConnection::TSignInAnswer::Outcome;

// The connection as the window holds it, on a fake card and the manual clock: nothing here
// needs a widget or waits for a real timer.
class CardConnectionTest : public ::testing::Test {
protected:
    CardConnectionTest() : Session(Clock), Connection(Session) {
        Connection.OnAskCredentials = [this] {
            ++Asked;
            return Answer;
        };
        Connection.OnRunCredentials = [] {
            return TCardConnection::TCredentials{QStringLiteral("user"), QStringLiteral("pw")};
        };
    }

    bool WaitForState(State state) {
        return WaitUntil([this, state] { return Session.CurrentState() == state; });
    }

    // Connects with "Reconnect automatically" as given and waits until the card has a client.
    void Connect(bool autoReconnect) {
        Connection.SetAutoReconnect(autoReconnect);
        Connection.Connect(QStringLiteral("127.0.0.1"), Card.Port());
        ASSERT_TRUE(Card.WaitForClient());
        ASSERT_TRUE(WaitUntil([this] { return Connection.Connected(); }));
    }

    void ConnectReady() {
        Connect(true);
        Card.Send(FakeCard::StatusFrame(0));
        ASSERT_TRUE(WaitForState(State::Ready));
    }

    // The card went away and refuses connections: the session waits for its next attempt.
    void LoseCard() {
        Card.StopListening();
        Card.CloseClient();
        ASSERT_TRUE(WaitForState(State::Waiting));
    }

    // Runs the pending attempt, which the absent card refuses.
    void FailedAttempt() {
        Clock.Fire();
        ASSERT_TRUE(WaitForState(State::Waiting));
    }

    // The command bytes of the frames the card received, status requests left out.
    std::string Commands() const {
        std::string commands;
        const QByteArray& bytes = Card.Received();
        for (int position = 0; position + 2 < bytes.size();) {
            const int length = static_cast<uint8_t>(bytes[position + 1]);
            if (length < 5)
                break;
            if (bytes[position + 2] != 'R')
                commands += bytes[position + 2];
            position += length;
        }
        return commands;
    }

    FakeCard Card;
    ManualClock Clock;
    TCardSession Session;
    TCardConnection Connection;
    TCardConnection::TSignInAnswer Answer{Outcome::Accepted, QStringLiteral("user"),
                                          QStringLiteral("pw")};
    int Asked = 0;
};

// One path in either mode: the session's card is shown and takes the commands. Without
// "Reconnect automatically" the user drives the connection by hand, and commands go out from
// the moment it is up; with it they wait until the card has reported.
TEST_F(CardConnectionTest, TheSessionInEitherMode) {
    struct Case {
        bool AutoReconnect;
        bool CommandsBeforeStatus;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.AutoReconnect ? "reconnect automatically" : "plain connection");
        Card.ClearReceived();
        Connect(c.AutoReconnect);
        EXPECT_TRUE(Connection.SessionActive());
        EXPECT_EQ(&Connection.Card(), &Session.Card());
        EXPECT_EQ(Session.Reconnect(), c.AutoReconnect);
        EXPECT_FALSE(Connection.StateReported()) << "nothing reported on this connection yet";
        EXPECT_EQ(Connection.CommandsAvailable(), c.CommandsBeforeStatus);

        QSignalSpy statuses(&Connection, &TCardConnection::StatusChanged);
        Card.Send(FakeCard::StatusFrame(0));
        ASSERT_TRUE(WaitUntil([&] { return !statuses.isEmpty(); }));
        EXPECT_TRUE(Connection.StateReported());
        EXPECT_TRUE(Connection.CommandsAvailable());

        Connection.Send(Connection.RelayCommand(0, TVM201Command::Action::Toggle));
        TVM201Command pulse = Connection.RelayCommand(1, TVM201Command::Action::Pulse);
        pulse.PulseLength = 2;
        Connection.Send(pulse);
        ASSERT_TRUE(WaitUntil([this] { return Commands().size() >= 2; }));
        EXPECT_EQ(Commands(), "TP");

        EXPECT_TRUE(Connection.Disconnect());
        ASSERT_TRUE(Card.WaitForClientGone());
        EXPECT_TRUE(WaitUntil([this] { return !Connection.Connected(); }));
        EXPECT_EQ(Session.CurrentState(), State::Stopped);
        EXPECT_FALSE(Connection.Disconnect()) << "nothing left to end";
        EXPECT_FALSE(Connection.CommandsAvailable());
    }
}

// Without a connection a pulse is refused with a reason, and nothing is sent.
TEST_F(CardConnectionTest, APulseWithoutAConnectionIsRefused) {
    TVM201Command pulse = Connection.RelayCommand(0, TVM201Command::Action::Pulse);
    pulse.PulseLength = 1;
    EXPECT_THROW(Connection.Send(pulse), EVM201);
    EXPECT_FALSE(Connection.CommandsAvailable());
}

// The countdown to the next attempt, as the session's delays double (500, 1000, 2000 ms with
// no jitter) and the clock moves on; "Reconnecting" alone while an attempt is under way.
TEST_F(CardConnectionTest, TheCountdownFollowsTheSessionsClock) {
    ConnectReady();
    EXPECT_EQ(Connection.ReconnectStatus(), "");
    EXPECT_FALSE(Connection.ReconnectCountdown->isActive());
    LoseCard();
    EXPECT_TRUE(Connection.ReconnectCountdown->isActive());
    EXPECT_EQ(Connection.ReconnectCountdown->interval(), 1000);

    struct Step {
        int Failures;    // further attempts refused before looking
        int64_t AfterMs; // how long after the wait began
        const char* Expected;
    };
    const std::vector<Step> steps{
        {0, 0, "Reconnecting in 1 s"},    // 500 ms left rounds up
        {0, 499, "Reconnecting in 1 s"},  // one ms left still reads as a second
        {0, 5000, "Reconnecting in 1 s"}, // overdue: never "0 s"
        {2, 0, "Reconnecting in 2 s"},    // the third wait is 2000 ms
        {0, 1000, "Reconnecting in 1 s"}, // half of it gone
        {0, 999, "Reconnecting in 2 s"},  // 1001 ms left rounds up
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Expected);
        for (int failure = 0; failure < step.Failures; ++failure)
            FailedAttempt();
        const int64_t waitBegan = Clock.Now;
        Clock.Now = waitBegan + step.AfterMs;
        EXPECT_EQ(Connection.ReconnectStatus(), step.Expected);
        Clock.Now = waitBegan;
    }

    // The card is back: the attempt under way, then nothing to count.
    ASSERT_TRUE(Card.ResumeListening());
    Clock.Fire();
    ASSERT_TRUE(WaitForState(State::SigningIn));
    EXPECT_EQ(Connection.ReconnectStatus(), "Reconnecting");
    EXPECT_FALSE(Connection.ReconnectCountdown->isActive()) << "counting only while waiting";
    Card.Send(FakeCard::StatusFrame(0));
    ASSERT_TRUE(WaitForState(State::Ready));
    EXPECT_EQ(Connection.ReconnectStatus(), "");
}

// One error per outage however many attempts fail; a new outage after a ready connection
// tells again.
TEST_F(CardConnectionTest, OneConnectionErrorPerOutage) {
    QSignalSpy errors(&Connection, &TCardConnection::ConnectionError);
    ConnectReady();
    Card.StopListening();
    Card.ResetClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    for (int attempt = 0; attempt < 3; ++attempt)
        FailedAttempt();
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }));
    // The errors are handed on queued: let every one of them arrive before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 1);

    ASSERT_TRUE(Card.ResumeListening());
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
    ASSERT_TRUE(WaitForState(State::SigningIn));
    Card.Send(FakeCard::StatusFrame(0));
    ASSERT_TRUE(WaitForState(State::Ready));
    Card.StopListening();
    Card.ResetClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    FailedAttempt();
    EXPECT_TRUE(WaitUntil([&] { return errors.size() == 2; }));
}

// A card that asks for sign-in again after a reconnection gets the credentials the user gave
// without a second question; one the card refused, or a question turned down, ends it.
TEST_F(CardConnectionTest, SignInIsAskedOncePerSession) {
    Connect(true);
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Commands() == "UW"; })) << Commands();
    Card.Send(FakeCard::StatusFrame(0));
    ASSERT_TRUE(WaitForState(State::Ready));
    EXPECT_EQ(Asked, 1);

    Card.ClearReceived();
    Card.CloseClient();
    ASSERT_TRUE(WaitForState(State::Waiting));
    Clock.Fire();
    ASSERT_TRUE(WaitUntil([this] { return Card.ClientsAccepted() == 2; }));
    ASSERT_TRUE(WaitForState(State::SigningIn));
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Commands() == "UW"; })) << Commands();
    EXPECT_EQ(Asked, 1) << "signed in again without asking";

    struct Case {
        const char* Name;
        Outcome Given;
        State After;
    };
    for (const Case& c : {Case{"turned down", Outcome::Rejected, State::Stopped},
                          Case{"nothing to answer", Outcome::NotAsked, State::SigningIn}}) {
        SCOPED_TRACE(c.Name);
        Connection.Disconnect();
        ASSERT_TRUE(WaitForState(State::Stopped));
        Card.ClearReceived();
        Answer = {c.Given, {}, {}};
        Connect(true);
        Card.Send(FakeCard::Frame('A'));
        ASSERT_TRUE(WaitUntil([this, &c] { return Session.CurrentState() == c.After; }));
        EXPECT_EQ(Commands().find('U'), std::string::npos) << "no credentials sent";
    }
}

// "Reconnect automatically" turned on during a plain connection: a connection lost unasked is
// tried again; a sign-in the user turned down ends it for good.
TEST_F(CardConnectionTest, TurnedOnDuringAPlainConnectionRetriesALostOne) {
    struct Case {
        const char* Name;
        bool LostUnasked;
        State After;
    };
    for (const Case& c : {Case{"the card closed it", true, State::Waiting},
                          Case{"the sign-in was turned down", false, State::Stopped}}) {
        SCOPED_TRACE(c.Name);
        QSignalSpy errors(&Connection, &TCardConnection::ConnectionError);
        Connect(false);
        Connection.SetAutoReconnect(true);
        if (c.LostUnasked) {
            Card.StopListening();
            Card.CloseClient();
        } else {
            Answer = {Outcome::Rejected, {}, {}};
            Card.Send(FakeCard::Frame('A'));
        }
        ASSERT_TRUE(Card.WaitForClientGone());
        ASSERT_TRUE(WaitUntil([&] { return Session.CurrentState() == c.After; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(errors.isEmpty()) << "a close is no error";
        if (c.LostUnasked) {
            EXPECT_EQ(Connection.ReconnectStatus(), "Reconnecting in 1 s");
            ASSERT_TRUE(Card.ResumeListening());
        }
        Connection.Disconnect();
        Connection.SetAutoReconnect(false);
    }
}

} // namespace

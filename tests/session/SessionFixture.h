#pragma once

#include "CardSession.h"
#include "ExceptionCapture.h"
#include "FakeCard.h"
#include "ManualClock.h"
#include "WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using State = TCardSession::State;

inline const QByteArray StatusRequest = FakeCard::Frame('R');

inline QByteArray Credentials(const QByteArray& username, const QByteArray& password) {
    return SignInFrame('U', username) + SignInFrame('W', password);
}

inline const char* StateName(State state) {
    switch (state) {
    case State::Stopped:
        return "stopped";
    case State::Connecting:
        return "connecting";
    case State::SigningIn:
        return "signing in";
    case State::Ready:
        return "ready";
    case State::Waiting:
        return "waiting";
    }
    return "?";
}

// A session on a fake card over loopback, with its clock in the test's hand and everything it
// reports written to a log.
class SessionOnFakeCard : public ::testing::Test {
protected:
    SessionOnFakeCard() : Session(Clock) {
        Session.SetHost(QStringLiteral("127.0.0.1"));
        Session.SetPort(Card.Port());
        QObject::connect(&Session, &TCardSession::StateChanged,
                         [this](State state) { Log.push_back(StateName(state)); });
        QObject::connect(&Session, &TCardSession::StatusChanged,
                         [this] { Log.push_back("status " + std::to_string(RelaysOn())); });
        QObject::connect(&Session, &TCardSession::SignInFailed, [this](const QString& message) {
            Log.push_back("sign-in failed: " + message.toStdString());
        });
        QObject::connect(&Session, &TCardSession::ConnectionError, [this](const QString& message) {
            Log.push_back("error: " + message.toStdString());
        });
    }

    int RelaysOn() const {
        int mask = 0;
        for (int index = 0; index < 8; ++index)
            if (Session.Card().Relays().GetRelay(index)->Powered())
                mask |= 1 << index;
        return mask;
    }

    bool LogHas(const std::string& entry) const {
        return std::find(Log.begin(), Log.end(), entry) != Log.end();
    }

    bool WaitForLog(const std::string& entry, int timeoutMs = 5000) {
        return WaitUntil([&] { return LogHas(entry); }, timeoutMs);
    }

    // Connected and ready with the card's greeting status; what the card received is cleared.
    void ConnectReady() {
        Session.Start();
        ASSERT_TRUE(Card.WaitForClient());
        Card.Send(FakeCard::StatusFrame(0x00));
        ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
        Card.ClearReceived();
    }

    // Proves that nothing more was sent, where looking at once would only miss what is still on
    // its way: the session sends a fence frame, a pulse of no relay, and once the card has it,
    // everything sent before it on the connection has arrived too. Returns the bytes before it.
    QByteArray ReceivedBeforeFence() {
        const QByteArray fence = FakeCard::Frame('P', {0x00, 1, 's'});
        Session.Pulse(0x00, 1, TVM201PulseUnit::puSeconds);
        EXPECT_TRUE(WaitUntil([&] { return Card.Received().endsWith(fence); }))
            << "the fence frame never arrived: " << Card.Received().toHex(' ').toStdString();
        return Card.Received().chopped(fence.size());
    }

    // The card has been silent for the greeting wait: the session's timer, fired by hand.
    void EndGreetingWait() {
        ASSERT_TRUE(WaitUntil([this] { return Clock.Pending(SessionTimer::Greeting); }));
        EXPECT_EQ(Clock.Delay(SessionTimer::Greeting), TCardSession::GreetingWaitMs);
        Clock.Fire(SessionTimer::Greeting);
    }

    ExceptionCapture Errors;
    ManualClock Clock;
    FakeCard Card;
    TCardSession Session;
    std::vector<std::string> Log;
};

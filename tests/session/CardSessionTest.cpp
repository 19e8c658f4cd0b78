/*
 * Drives a card session against a fake card on a real socket and checks what the session reports,
 * what state it reaches and which bytes it sends. Most tests start the session, wait for the fake
 * card to see its client, let the card speak, and then compare the session's state, the log and
 * the received bytes. Timers run on the fixture's manual clock, so a greeting wait or a retry
 * happens when a test fires it. Socket traffic still arrives through the event loop, which is why
 * each step waits for its effect before the next one relies on it.
 */
#include "SessionFixture.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// How the card greets a new connection, and what the session must send before it is ready.
struct GreetingCase {
    const char* name;
    // Sent in one piece once the session is signing in; empty stands for a card that accepts the
    // connection and says nothing.
    QByteArray greeting;
    bool answerStatusRequest; // the card answers 'R' with a status
    // Everything the session may send up to readiness, compared as a whole, so an extra frame
    // fails the case just as a missing one does.
    QByteArray expectedSent;
    // A bit mask of the relays that are on, taken from the status that makes the session ready.
    int expectedRelays;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const GreetingCase& test, std::ostream* out) {
    *out << test.name;
}

class Greetings : public SessionOnFakeCard, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(Greetings, ReadyOnlyWithTheCardsOwnState) {
    const GreetingCase& test = GetParam();
    Session.SetCredentials(QStringLiteral("admin"), QStringLiteral("secret"));
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitForLog("signing in"));
    // Read before the greeting goes out: the later comparison then proves that these bytes
    // restarted the wait, not the start made when the connection opened.
    const int greetingWaits = Clock.Starts[static_cast<size_t>(SessionTimer::Greeting)];
    Card.Send(test.greeting);
    if (test.answerStatusRequest) {
        // An empty greeting delivers no byte, so no restart would ever come and the wait below
        // would run into its timeout.
        if (!test.greeting.isEmpty()) {
            // Every byte of the greeting starts the wait for silence again.
            ASSERT_TRUE(WaitUntil([&] {
                return Clock.Starts[static_cast<size_t>(SessionTimer::Greeting)] > greetingWaits;
            }));
        }
        // Only a session that has to ask for the status needs the silence to run out. In the
        // sign-in case the card's 'A' alone brings out the credentials, so the wait is left
        // running.
        if (test.expectedSent.startsWith(StatusRequest))
            EndGreetingWait();
        // The card must have the request or the credentials before it answers; otherwise its
        // status would count as part of the greeting and the case would test nothing new.
        ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(test.expectedSent.size())));
        EXPECT_FALSE(Session.Ready()) << "ready before the card reported its state";
        Card.Send(FakeCard::StatusFrame(test.expectedRelays));
    }
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_EQ(RelaysOn(), test.expectedRelays);
    // The log holds the mask in decimal, so 0x80 is expected as "status 128", and it must be the
    // last entry, after "ready".
    EXPECT_EQ(Log.back(), "status " + std::to_string(test.expectedRelays))
        << "the status that made it ready is reported";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "ready"), 1);
    EXPECT_EQ(ReceivedBeforeFence().toHex(' '), test.expectedSent.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Greetings,
    ::testing::Values(GreetingCase{"names and status",
                                   FakeCard::NameFrame(1, "Lamp") + FakeCard::NameFrame(9, "Door") +
                                       FakeCard::StatusFrame(0x05),
                                   false, "", 0x05},
                      GreetingCase{"status only", FakeCard::StatusFrame(0x80), false, "", 0x80},
                      GreetingCase{"nothing, then an answer to R", "", true, StatusRequest, 0x03},
                      GreetingCase{"names without a status, then an answer to R",
                                   FakeCard::NameFrame(2, "Pump"), true, StatusRequest, 0x02},
                      GreetingCase{"sign-in first, then status", FakeCard::Frame('A'), true,
                                   Credentials("admin", "secret"), 0x11}),
    [](const auto& row) {
        std::string name = row.param.name;
        // GoogleTest accepts only letters, digits and underscores in test names, so "nothing, then
        // an answer to R" becomes "nothing__then_an_answer_to_R". The cast is needed because
        // std::isalnum is undefined for negative char values.
        for (char& character : name)
            if (!std::isalnum(static_cast<unsigned char>(character)))
                character = '_';
        return name;
    });

TEST_F(SessionOnFakeCard, CardThatAcceptsSilentlyIsAskedForItsState) {
    Session.SetCredentials(QStringLiteral("admin"), QStringLiteral("secret"));
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    // The credentials must be out before the greeting wait is ended, so that the status request
    // can only follow them and the order in the expected bytes is fixed.
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(Credentials("admin", "secret").size())));
    EndGreetingWait();
    const QByteArray expected = Credentials("admin", "secret") + StatusRequest;
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(expected.size())));
    EXPECT_EQ(Card.Received().toHex(' '), expected.toHex(' '));
    Card.Send(FakeCard::StatusFrame(0x40));
    EXPECT_TRUE(WaitUntil([this] { return Session.Ready(); }));
}

// A card slow to greet gets a status request before its sign-in request, and may answer that
// request with one more 'A' after our answer went out: that is no refusal.
TEST_F(SessionOnFakeCard, ASignInRequestAnsweringAnEarlyStatusRequestIsNoRefusal) {
    Session.SetCredentials(QStringLiteral("admin"), QStringLiteral("secret"));
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    // Ending the wait before the card has said anything brings out the early status request; the
    // 'A' sent below then arrives after it.
    EndGreetingWait();
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(StatusRequest.size())));
    Card.Send(FakeCard::Frame('A'));
    const QByteArray answered = StatusRequest + Credentials("admin", "secret");
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(answered.size())));
    // The second 'A' and the status travel together. The session has to read past the 'A' to
    // become ready, and the byte comparison below shows that it did not send the credentials a
    // second time.
    Card.Send(FakeCard::Frame('A') + FakeCard::StatusFrame(0x09));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_EQ(ReceivedBeforeFence().toHex(' '), answered.toHex(' '));
    EXPECT_FALSE(LogHas("sign-in failed: Authentication failed"));
}

// Wrong or missing credentials are reported once and never retried, even with reconnection on.
struct SignInFailureCase {
    const char* name;
    QString username;
    // Empty when no credentials are expected to go out; the test then skips both the wait for them
    // and the card's reply.
    QByteArray afterCredentials; // what the card says once it has them
    QByteArray expectedSent;
    // Expected twice: in the log after "sign-in failed: " and unchanged as the session's stop
    // reason.
    std::string expectedMessage;
};

class SignInFailures : public SessionOnFakeCard,
                       public ::testing::WithParamInterface<SignInFailureCase> {};

TEST_P(SignInFailures, ReportedOnceAndNotRetried) {
    const SignInFailureCase& test = GetParam();
    // Reconnection is on so that the missing timer further down means something: without it no
    // retry would be scheduled after any failure.
    Session.SetReconnect(true);
    Session.SetCredentials(test.username, QStringLiteral("wrong"));
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    if (!test.afterCredentials.isEmpty()) {
        ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(test.expectedSent.size())));
        Card.Send(test.afterCredentials);
    }
    ASSERT_TRUE(WaitForLog("sign-in failed: " + test.expectedMessage));
    ASSERT_TRUE(Card.WaitForClientGone());
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
    EXPECT_EQ(Session.StopReason().toStdString(), test.expectedMessage);
    EXPECT_FALSE(Clock.Pending()) << "a refused sign-in must not be tried again";
    EXPECT_EQ(Card.Received().toHex(' '), test.expectedSent.toHex(' '));
    // Counts the entries that begin with "sign-in". The state entry "signing in" is not among
    // them, as it differs at the fifth character.
    EXPECT_EQ(
        std::count_if(Log.begin(), Log.end(),
                      [](const std::string& entry) { return entry.rfind("sign-in", 0) == 0; }),
        1);
    EXPECT_TRUE(Errors.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignInFailures,
    ::testing::Values(
        SignInFailureCase{"wrong", QStringLiteral("admin"), FakeCard::Frame('X'),
                          Credentials("admin", "wrong"), "Authentication failed"},
        SignInFailureCase{"asked again", QStringLiteral("admin"), FakeCard::Frame('A'),
                          Credentials("admin", "wrong"), "Authentication failed"},
        SignInFailureCase{"missing", QString(), QByteArray(), QByteArray(),
                          "The card asks for a user name and password, and none were given"}),
    [](const auto& row) {
        // The space in "asked again" is not allowed in a test name; the other two names can be
        // used as they are.
        return std::string(row.param.name) == "asked again" ? std::string("asked_again")
                                                            : std::string(row.param.name);
    });

// A sign-in handed to the owner (the window's dialog) may run a nested loop; a second request
// meanwhile is not handed over again, and the session is ready only after the answer.
TEST_F(SessionOnFakeCard, SignInHandlerAnswersFromANestedLoop) {
    int requests = 0;
    // Set from the raw frame signal because the session must not become ready here, so readiness
    // cannot tell that the status has been read.
    bool statusReceived = false;
    QObject::connect(&Session, &TCardSession::FrameReceived, [&](const TVM201Packet& packet) {
        statusReceived = statusReceived || packet.Command() == 'S';
    });
    Session.OnAuthRequired = [&](TCardSession& session) {
        ++requests;
        // Sent while this handler is still running; the wait below runs the event loop, and it is
        // there that the session reads both frames.
        Card.Send(FakeCard::Frame('A') + FakeCard::StatusFrame(0x01));
        // The second request and the status have both been read inside the nested loop.
        EXPECT_TRUE(WaitUntil([&] { return statusReceived; }));
        EXPECT_FALSE(session.Ready());
        session.Authenticate(QStringLiteral("user"), QStringLiteral("pass"));
    };
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    const QByteArray expected = Credentials("user", "pass");
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(expected.size())));
    // A different mask from the 0x01 sent inside the handler, so the final check on the relays
    // shows that this later status was applied.
    Card.Send(FakeCard::StatusFrame(0x22));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(RelaysOn(), 0x22);
}

TEST_F(SessionOnFakeCard, CommandsWhileNotReadyFailAndSendNothing) {
    // The inner block checks the message and rethrows, so that the outer check still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                Session.SwitchOn(0x01);
            } catch (const EVM201& error) {
                EXPECT_STREQ(error.what(), "Not connected to the card");
                throw;
            }
        },
        EVM201);
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    // Connected but without a status yet: commands must be refused in this state too, not only
    // before Start().
    ASSERT_TRUE(WaitForLog("signing in"));
    EXPECT_THROW(Session.Toggle(0x02), EVM201);
    EXPECT_THROW(Session.Pulse(0x02, 5, TVM201PulseUnit::puSeconds), EVM201);
    Card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    Session.Toggle(0x02);
    // Six bytes are one whole 'T' frame with its mask byte. A Pulse kept from before would have
    // reached the card ahead of it and broken the comparison.
    ASSERT_TRUE(Card.WaitForBytes(6));
    EXPECT_EQ(Card.Received(), FakeCard::Frame('T', {0x02})) << "nothing kept and replayed";
}

// The card closing and coming back on the same port: the session reconnects by itself, is
// ready again only with the card's fresh state, and sends no command of its own.
TEST_F(SessionOnFakeCard, ReconnectsAfterTheCardRestartsWithItsFreshState) {
    Session.SetReconnect(true);
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::StatusFrame(0x0F));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));

    Card.CloseClient();
    ASSERT_TRUE(WaitForLog("waiting"));
    EXPECT_EQ(Session.StopReason(), QStringLiteral("The card closed the connection"));
    // The first delay is half a second, and the session stays in its wait until the test fires the
    // clock.
    ASSERT_EQ(Clock.Delays, std::vector<int>{500});
    // Drops what the first connection received, so the empty result expected below speaks for the
    // second connection alone.
    Card.ClearReceived();
    Clock.Fire();
    // The card may see the new client before the session has handled the connection, so both sides
    // are awaited before readiness is checked.
    ASSERT_TRUE(WaitUntil([this] { return Card.HasClient() && Log.back() == "signing in"; }));
    EXPECT_FALSE(Session.Ready());
    Card.Send(FakeCard::StatusFrame(0x30));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_EQ(RelaysOn(), 0x30);
    EXPECT_EQ(ReceivedBeforeFence().toHex(' '), QByteArray());
    // The whole history in order: 0x0F appears as 15 and 0x30 as 48, and each connection reports
    // "ready" once, before its status.
    EXPECT_EQ(Log,
              (std::vector<std::string>{"connecting", "signing in", "ready", "status 15", "waiting",
                                        "connecting", "signing in", "ready", "status 48"}));
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(SessionOnFakeCard, WithoutReconnectAnEndedConnectionStops) {
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::StatusFrame(0x01));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    Card.CloseClient();
    ASSERT_TRUE(WaitForLog("stopped"));
    EXPECT_FALSE(Clock.Pending());
    EXPECT_EQ(Session.StopReason(), QStringLiteral("The card closed the connection"));
    EXPECT_TRUE(Errors.Messages.empty()) << "errors go to the session, not the application";
}

TEST_F(SessionOnFakeCard, StopEndsTheWaitAndTheConnection) {
    Session.SetReconnect(true);
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    // The card closes without having sent a status, so the wait for a retry is reached from a
    // connection that was never ready.
    Card.CloseClient();
    ASSERT_TRUE(WaitForLog("waiting"));
    Session.Stop();
    EXPECT_FALSE(Clock.Pending());
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
    EXPECT_EQ(Session.StopReason(), QString());

    // Stopping while the connection is being made leaves nothing behind either.
    Session.Start();
    // No event loop runs between Start() and Stop(), so the attempt is cut off before its outcome
    // can be handled.
    Session.Stop();
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
    // Here the timeout is the success: the loop runs for 200 ms, and a late event from the
    // abandoned attempt would show up as a new log entry.
    EXPECT_FALSE(WaitUntil([this] { return Log.back() != "stopped"; }, 200));
}

// Attempts that keep failing are tried ever less often, up to half a minute apart, with some
// jitter below the rule's value; a connection that stayed ready for a while starts it afresh.
TEST_F(SessionOnFakeCard, RetryDelaysDoubleUpToHalfAMinute) {
    Session.SetReconnect(true);
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    Session.SetPort(refusing.Port());
    Session.Start();
    // Each round waits for a failed attempt to schedule its retry, checks it and fires it. The
    // ninth Fire() therefore leaves a tenth attempt under way, which the jitter check below uses.
    for (int attempt = 0; attempt < 9; ++attempt) {
        ASSERT_TRUE(WaitUntil([this] { return Clock.Pending(); })) << "attempt " << attempt;
        EXPECT_EQ(Session.CurrentState(), State::Waiting);
        EXPECT_EQ(Session.RetryDelayMs(), Clock.Delays.back());
        EXPECT_EQ(Session.StopReason().toStdString(),
                  "Connection failed. The attempt to connect was forcefully rejected.");
        Clock.Fire();
    }
    // Doubling from 500 gives 16000 at the sixth failure; the seventh would be 32000 and is held
    // at 30000, as are those after it.
    EXPECT_EQ(Clock.Delays,
              (std::vector<int>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));

    // Jitter makes a delay shorter, by at most a fifth.
    Clock.Jitter = 0.999;
    ASSERT_TRUE(WaitUntil([this] { return Clock.Pending(); }));
    // A fifth of 30000 is 6000, so the shortest delay is 24000; a jitter just below 1 comes close
    // to that but must stay above it.
    EXPECT_GT(Clock.Delays.back(), 24000);
    EXPECT_LT(Clock.Delays.back(), 30000);
    // Back to no jitter, so that the delay after the reset can be compared with exactly 500.
    Clock.Jitter = 0.0;

    // A connection that stays ready for a minute resets the delay.
    Session.SetPort(Card.Port());
    Clock.Fire();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::StatusFrame(0x00));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    // The clock moves on only after the session is ready and before the card closes, so the whole
    // span counts as time spent ready.
    Clock.Now += TCardSession::StableConnectionMs;
    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return Clock.Pending(); }));
    EXPECT_EQ(Clock.Delays.back(), 500);
}

// A connection that is ready only briefly does not reset the delay: a card that accepts and
// drops at once is not hammered every half second.
TEST_F(SessionOnFakeCard, BriefConnectionsKeepTheDelayGrowing) {
    Session.SetReconnect(true);
    Session.Start();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Card.WaitForClient());
        Card.Send(FakeCard::StatusFrame(0x00));
        ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
        // The test does not advance the clock between readiness and this close, so the connection
        // falls short of the stable time and the next delay doubles.
        Card.CloseClient();
        ASSERT_TRUE(WaitUntil([this] { return Clock.Pending(); }));
        Clock.Fire();
        // Lets the retry get under way before the next round, whose WaitForClient() could
        // otherwise be satisfied by the connection just closed.
        ASSERT_TRUE(WaitUntil(
            [this] { return !Card.HasClient() || Session.CurrentState() == State::SigningIn; }));
    }
    EXPECT_EQ(Clock.Delays, (std::vector<int>{500, 1000, 2000}));
}

// The value stays -1 if getsockopt fails, which matches none of the expected settings, so a failed
// read shows up as a failed check.
int SocketOption(int socket, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(socket, level, name, &value, &size);
    return value;
}

TEST_F(SessionOnFakeCard, KeepAliveNoticesADeadCardWithinHalfAMinute) {
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    // The card can see its client before the session's own socket reports the connection, and the
    // descriptor is read only after that.
    ASSERT_TRUE(WaitUntil([this] { return Session.Card().Connected(); }));
    const int socket = static_cast<int>(Session.Card().SocketDescriptor());
    ASSERT_GE(socket, 0);
    EXPECT_EQ(SocketOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = SocketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = SocketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL);
    const int count = SocketOption(socket, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_EQ(idle, 10);
    EXPECT_EQ(interval, 5);
    EXPECT_EQ(count, 3);
    // Counted in seconds: 10 idle, then 3 probes 5 apart, make 25, which is within the half
    // minute. The user timeout below is in milliseconds.
    EXPECT_LE(idle + interval * count, 30);
    // Data that stays unacknowledged (a command on a dead link) ends the connection too.
    const int userTimeout = SocketOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_EQ(userTimeout, TCardSession::UnacknowledgedDataTimeoutMs);
    EXPECT_LE(userTimeout, 30000);
}

TEST_F(SessionOnFakeCard, ImpossibleSettingsAreTheCallersToFix) {
    Session.SetReconnect(true);
    // Beyond 65535, the highest TCP port.
    Session.SetPort(70000);
    EXPECT_THROW(Session.Start(), Exception);
    // A valid port again, so that the second exception can only come from the missing host.
    Session.SetPort(Card.Port());
    Session.SetHost(QString());
    EXPECT_THROW(Session.Start(), Exception);
    // Even with reconnection on, a setting that cannot work must not schedule a retry, since
    // trying again would fail the same way.
    EXPECT_FALSE(Clock.Pending());
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
}

TEST_F(SessionOnFakeCard, NameChangesAreReported) {
    int changes = 0;
    QObject::connect(&Session, &TCardSession::NamesChanged, [&] { ++changes; });
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    // Name numbers start at 1 while GetRelay() counts from 0, so name 3 is GetRelay(2); number 9
    // names the input. The first "Gate" and "Bell" are the two changes.
    Card.Send(FakeCard::NameFrame(3, "Gate") + FakeCard::NameFrame(3, "Gate") +
              FakeCard::NameFrame(9, "Bell") + FakeCard::StatusFrame(0));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_EQ(changes, 2) << "the same name again is no change";
    EXPECT_EQ(Session.Card().Relays().GetRelay(2)->Name(), QStringLiteral("Gate"));
    EXPECT_EQ(Session.Card().Input().Name(), QStringLiteral("Bell"));
}

// The names a card gave belong to that card: another host or port starts from the defaults,
// the same card again keeps them.
TEST_F(SessionOnFakeCard, AnotherCardStartsFromTheDefaultNames) {
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::NameFrame(3, "Gate") + FakeCard::NameFrame(9, "Bell") +
              FakeCard::StatusFrame(0));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    Session.Stop();
    Session.Start();
    // Read straight after Start(), before the event loop can deliver anything from the card, so
    // the name can only be the one kept from before.
    EXPECT_EQ(Session.Card().Relays().GetRelay(2)->Name(), QStringLiteral("Gate"))
        << "the same card keeps its names";

    FakeCard other;
    int changes = 0;
    QObject::connect(&Session, &TCardSession::NamesChanged, [&] { ++changes; });
    Session.Stop();
    Session.SetPort(other.Port());
    Session.Start();
    // Two names go back to their defaults, yet one signal is expected, and it must come before the
    // new card has sent anything.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Session.Card().Relays().GetRelay(2)->Name(), QStringLiteral("Relay 3"));
    EXPECT_EQ(Session.Card().Input().Name(), QStringLiteral("Input"));
    ASSERT_TRUE(other.WaitForClient());
    other.Send(FakeCard::NameFrame(1, "Pump") + FakeCard::StatusFrame(0));
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_EQ(Session.Card().Relays().GetRelay(0)->Name(), QStringLiteral("Pump"));
    // The new card named only relay 1, so relay 3 must still show its default and not the first
    // card's "Gate".
    EXPECT_EQ(Session.Card().Relays().GetRelay(2)->Name(), QStringLiteral("Relay 3"));
    // The second card is local to this test and is destroyed before the fixture's session, so the
    // session is stopped while that card still exists.
    Session.Stop();
}

} // namespace

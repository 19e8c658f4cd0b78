// A card that stops answering (its program frozen, its link dead) is noticed by the session
// within half a minute, idle or with a command in flight, on the session's own clock; a card
// that answers, however late within the deadline, is left alone and asked at most once per
// quiet interval.
#include "LivenessWatch.h"
#include "ManualClock.h"
#include "SessionFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int Quiet = TCardSession::QuietIntervalMs;
constexpr int Deadline = TCardSession::AnswerDeadlineMs;
const std::string StoppedAnswering = "The card stopped answering";

struct Step {
    enum class Kind { Wait, CardAnswers, SwitchOn } What;
    int64_t Ms = 0;
};

Step Wait(int64_t ms) {
    return {Step::Kind::Wait, ms};
}
const Step CardAnswers{Step::Kind::CardAnswers};
const Step SwitchOn{Step::Kind::SwitchOn};

struct LivenessCase {
    const char* Name;
    std::vector<Step> Steps;
    // After the steps the card falls silent for good: the session must notice exactly this
    // long after the card's last byte.
    int64_t NoticedAfterMs;
    // Everything the card received after the session was ready.
    QByteArray Sent;
};

void PrintTo(const LivenessCase& test, std::ostream* out) {
    *out << test.Name;
}

class Liveness : public SessionOnFakeCard, public ::testing::WithParamInterface<LivenessCase> {};

TEST_P(Liveness, ASilentCardIsNoticedAndTheConnectionHandledAsLost) {
    const LivenessCase& test = GetParam();
    Session.SetReconnect(true);
    ConnectReady();
    int64_t lastByteMs = Clock.Now;
    int statuses = 0;
    QObject::connect(&Session, &TCardSession::StatusChanged, [&] { ++statuses; });
    for (const Step& step : test.Steps) {
        switch (step.What) {
        case Step::Kind::Wait:
            Clock.Advance(step.Ms);
            break;
        case Step::Kind::CardAnswers: {
            const int before = statuses;
            Card.Send(FakeCard::StatusFrame(0x01));
            ASSERT_TRUE(WaitUntil([&] { return statuses > before; }));
            lastByteMs = Clock.Now;
            break;
        }
        case Step::Kind::SwitchOn:
            Session.SwitchOn(0x01);
            break;
        }
        ASSERT_TRUE(Session.Ready()) << "given up on a card that answered in time";
    }
    EXPECT_LE(test.NoticedAfterMs, 30000);
    Clock.Advance(lastByteMs + test.NoticedAfterMs - 1 - Clock.Now);
    EXPECT_TRUE(Session.Ready()) << "noticed too early";
    EXPECT_FALSE(LogHas("error: " + StoppedAnswering));
    Clock.Advance(1);
    EXPECT_EQ(Session.CurrentState(), State::Waiting);
    EXPECT_EQ(Session.StopReason().toStdString(), StoppedAnswering);
    EXPECT_TRUE(LogHas("error: " + StoppedAnswering)) << "reported like a connection error";
    EXPECT_TRUE(Clock.Pending()) << "and tried again, as asked";
    ASSERT_TRUE(Card.WaitForClientGone());
    EXPECT_EQ(Card.Received().toHex(' '), test.Sent.toHex(' '));
    EXPECT_TRUE(Errors.Messages.empty());
}

const QByteArray On1 = FakeCard::Frame('O', {0x01});

// The same cases for the session on a socket and for its liveness watch on its own.
const std::vector<LivenessCase>& LivenessCases() {
    static const std::vector<LivenessCase> cases{
        // Asked once after the quiet interval, given the deadline to answer.
        LivenessCase{"SilentWhileIdle", {}, Quiet + Deadline, StatusRequest},
        // The command's answer is due within the deadline; then one status request is.
        LivenessCase{"SilentAfterACommand", {SwitchOn}, 2 * Deadline, On1 + StatusRequest},
        LivenessCase{"SilentAfterACommandLaterInTheQuiet",
                     {Wait(Quiet - 1), SwitchOn},
                     Quiet - 1 + 2 * Deadline,
                     On1 + StatusRequest},
        // An answer in the last millisecond counts; the quiet interval starts from it.
        LivenessCase{"AStatusRequestAnsweredJustInTime",
                     {Wait(Quiet + Deadline - 1), CardAnswers},
                     Quiet + Deadline,
                     StatusRequest + StatusRequest},
        LivenessCase{"ACommandAnsweredJustInTime",
                     {SwitchOn, Wait(Deadline - 1), CardAnswers},
                     Quiet + Deadline,
                     On1 + StatusRequest},
        // Commands go unanswered; the status request that follows is answered.
        LivenessCase{"ACardThatAnswersOnlyStatusRequests",
                     {SwitchOn, Wait(Deadline), CardAnswers, SwitchOn, Wait(Deadline), CardAnswers},
                     Quiet + Deadline,
                     On1 + StatusRequest + On1 + StatusRequest + StatusRequest},
        // An answering card is asked once per quiet interval, and never more.
        LivenessCase{"AnAnsweringCardIsAskedOncePerQuietInterval",
                     {Wait(Quiet), CardAnswers, Wait(Quiet), CardAnswers, Wait(Quiet), CardAnswers},
                     Quiet + Deadline,
                     StatusRequest + StatusRequest + StatusRequest + StatusRequest}};
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Liveness, ::testing::ValuesIn(LivenessCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

class LivenessWithoutASocket : public ::testing::TestWithParam<LivenessCase> {};

// The watch alone on the manual clock: what it asks the owner to send stands for the frames,
// and the card's answers are the bytes the owner reports.
TEST_P(LivenessWithoutASocket, ASilentCardIsNoticed) {
    const LivenessCase& test = GetParam();
    ManualClock clock;
    QByteArray sent;
    int64_t lostAtMs = -1;
    LivenessWatch* watched = nullptr;
    LivenessWatch watch(clock, Quiet, Deadline,
                        {[&] { return lostAtMs < 0; },
                         [&] {
                             sent += StatusRequest;
                             watched->FrameSent(true);
                         },
                         [&] {
                             lostAtMs = clock.Now;
                             watched->Stop();
                         }});
    watched = &watch;
    watch.Start();
    int64_t lastByteMs = clock.Now;
    for (const Step& step : test.Steps) {
        switch (step.What) {
        case Step::Kind::Wait:
            clock.Advance(step.Ms);
            break;
        case Step::Kind::CardAnswers:
            watch.BytesReceived();
            lastByteMs = clock.Now;
            break;
        case Step::Kind::SwitchOn:
            sent += On1;
            watch.FrameSent(false);
            break;
        }
        ASSERT_LT(lostAtMs, 0) << "given up on a card that answered in time";
    }
    clock.Advance(lastByteMs + test.NoticedAfterMs - 1 - clock.Now);
    EXPECT_LT(lostAtMs, 0) << "noticed too early";
    clock.Advance(1);
    EXPECT_EQ(lostAtMs, lastByteMs + test.NoticedAfterMs);
    EXPECT_EQ(watch.Expected(), LivenessWatch::Due::Nothing);
    EXPECT_FALSE(clock.Pending(SessionTimer::Liveness));
    EXPECT_EQ(sent.toHex(' '), test.Sent.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Cases, LivenessWithoutASocket, ::testing::ValuesIn(LivenessCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(SessionOnFakeCard, WithoutReconnectASilentCardStopsTheSession) {
    ConnectReady();
    Clock.Advance(Quiet + Deadline);
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
    EXPECT_EQ(Session.StopReason().toStdString(), StoppedAnswering);
    EXPECT_FALSE(Clock.Pending());
    EXPECT_FALSE(Session.Card().Connected());
}

// A card that stops answering during the sign-in is noticed too; while the owner (a person at
// the sign-in dialog) answers the card's request, nothing is due from the card.
TEST_F(SessionOnFakeCard, NothingIsDueWhileTheOwnerAnswersTheSignIn) {
    TCardSession* asked = nullptr;
    Session.OnAuthRequired = [&](TCardSession& session) { asked = &session; };
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([&] { return asked != nullptr; }));
    EXPECT_FALSE(Clock.Pending(SessionTimer::Liveness));
    Clock.Advance(10 * Quiet);
    EXPECT_EQ(Session.CurrentState(), State::SigningIn);
    EXPECT_TRUE(Card.Received().isEmpty());

    // The answer is out: the card must answer it in time, or be asked once.
    Session.Authenticate(QStringLiteral("user"), QStringLiteral("pass"));
    Clock.Advance(Deadline);
    const QByteArray sent = Credentials("user", "pass") + StatusRequest;
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(sent.size())));
    EXPECT_EQ(Card.Received().toHex(' '), sent.toHex(' '));
    Clock.Advance(Deadline);
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
    EXPECT_EQ(Session.StopReason().toStdString(), StoppedAnswering);
}

// The greeting wait is a wait for the card's silence: a greeting that trickles in a byte at a
// time, slower than the wait in all, gets no status request it did not need.
TEST_F(SessionOnFakeCard, ASlowGreetingIsNotInterrupted) {
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitForLog("signing in"));
    const QByteArray greeting = FakeCard::NameFrame(1, "Lamp") + FakeCard::StatusFrame(0x01);
    for (char byte : greeting) {
        const int waits = Clock.Starts[static_cast<size_t>(SessionTimer::Greeting)];
        Card.Send(QByteArray(1, byte));
        ASSERT_TRUE(WaitUntil([&] {
            return Clock.Starts[static_cast<size_t>(SessionTimer::Greeting)] > waits;
        })) << "each byte starts the wait again";
        if (Session.Ready())
            break;
        Clock.Advance(TCardSession::GreetingWaitMs - 1);
    }
    ASSERT_TRUE(WaitUntil([this] { return Session.Ready(); }));
    EXPECT_FALSE(Clock.Pending(SessionTimer::Greeting));
    // Fence: the next frame out is the first one.
    Session.Toggle(0x02);
    ASSERT_TRUE(Card.WaitForBytes(6));
    EXPECT_EQ(Card.Received(), FakeCard::Frame('T', {0x02}));
}

// Every command and status request is owed one status frame; statuses nobody asked for and a
// sign-in request answer none, or all that are open.
TEST_F(SessionOnFakeCard, AnswersAreCountedAgainstRequestsInOrder) {
    ConnectReady();
    EXPECT_EQ(Session.RequestsSent(), 0);
    EXPECT_EQ(Session.RequestsAnswered(), 0);
    int statuses = 0;
    QObject::connect(&Session, &TCardSession::StatusChanged, [&] { ++statuses; });
    Card.Send(FakeCard::StatusFrame(0x00)); // the card's own report: no answer
    ASSERT_TRUE(WaitUntil([&] { return statuses == 1; }));
    EXPECT_EQ(Session.RequestsAnswered(), 0);
    Session.SwitchOn(0x01);
    Session.Pulse(0x02, 5, TVM201PulseUnit::puSeconds);
    Session.RequestStatus();
    EXPECT_EQ(Session.RequestsSent(), 3);
    Card.Send(FakeCard::StatusFrame(0x01) + FakeCard::StatusFrame(0x03));
    ASSERT_TRUE(WaitUntil([&] { return statuses == 3; }));
    EXPECT_EQ(Session.RequestsAnswered(), 2);
    Card.Send(FakeCard::StatusFrame(0x03) + FakeCard::StatusFrame(0x03));
    ASSERT_TRUE(WaitUntil([&] { return statuses == 5; }));
    EXPECT_EQ(Session.RequestsAnswered(), 3) << "never more answers than requests";

    Session.Toggle(0x04);
    Session.Toggle(0x08);
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([this] { return Session.RequestsAnswered() == 5; }));
    EXPECT_EQ(Session.RequestsSent(), 5);
}

} // namespace

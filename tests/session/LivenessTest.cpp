// A card that stops answering (its program frozen, its link dead) is noticed by the session
// within half a minute of its last byte when it answered fast, idle or with a command in
// flight, on the session's own clock; a card that answers late (7 s, or 6 and 9 s from its
// greeting on) is a card: it is kept, its deadline follows its answers, and it is asked at most
// once per quiet interval; while it waits for credentials nothing is due from it.
#include "CardVocabulary.h"
#include "LivenessWatch.h"
#include "ManualClock.h"
#include "SessionFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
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
    // The card answered later than the least deadline: its deadline grew with it.
    bool AnsweredLate = false;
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
    EXPECT_LE(test.NoticedAfterMs, test.AnsweredLate ? Quiet + 4 * Deadline : 30000);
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
        // Asked once after the quiet interval, given twice the deadline to answer: a card
        // that answered fast and then froze.
        LivenessCase{"SilentWhileIdle", {}, Quiet + 2 * Deadline, StatusRequest},
        // The command's answer is due within the deadline; then one status request is.
        LivenessCase{"SilentAfterACommand", {SwitchOn}, 3 * Deadline, On1 + StatusRequest},
        LivenessCase{"SilentAfterACommandLaterInTheQuiet",
                     {Wait(Quiet / 2), SwitchOn},
                     Quiet / 2 + 3 * Deadline,
                     On1 + StatusRequest},
        // A command does not put off the quiet interval's request.
        LivenessCase{"SilentAfterACommandAtTheEndOfTheQuiet",
                     {Wait(Quiet - 1), SwitchOn},
                     Quiet + 2 * Deadline,
                     On1 + StatusRequest},
        LivenessCase{"FastAndThenFrozenWithACommandInFlight",
                     {Wait(Quiet), CardAnswers, Wait(Quiet - Deadline - 1), SwitchOn},
                     Quiet - 1 + 2 * Deadline,
                     StatusRequest + On1 + StatusRequest},
        // An answer in the last millisecond counts; the quiet interval starts from it, and the
        // card has shown itself slow.
        LivenessCase{"AStatusRequestAnsweredJustInTime",
                     {Wait(Quiet + 2 * Deadline - 1), CardAnswers},
                     Quiet + 4 * Deadline,
                     StatusRequest + StatusRequest,
                     true},
        LivenessCase{"ACommandAnsweredJustInTime",
                     {SwitchOn, Wait(Deadline - 1), CardAnswers},
                     Quiet + 4 * (Deadline - 1),
                     On1 + StatusRequest,
                     true},
        // Commands go unanswered; the status request that follows is answered at once, which
        // shows no slow card.
        LivenessCase{"ACardThatAnswersOnlyStatusRequests",
                     {SwitchOn, Wait(Deadline), CardAnswers, SwitchOn, Wait(Deadline), CardAnswers},
                     Quiet + 2 * Deadline,
                     On1 + StatusRequest + On1 + StatusRequest + StatusRequest},
        // An answering card is asked once per quiet interval, and never more.
        LivenessCase{"AnAnsweringCardIsAskedOncePerQuietInterval",
                     {Wait(Quiet), CardAnswers, Wait(Quiet), CardAnswers, Wait(Quiet), CardAnswers},
                     Quiet + 2 * Deadline,
                     StatusRequest + StatusRequest + StatusRequest + StatusRequest},
        // Fast at its greeting, then 7 s late with every answer: its first late answer is
        // within the status request's doubled deadline, and from then on its deadline is
        // twice the least, so its command gets no status request it did not need.
        LivenessCase{"ACardAnswering7SecondsLate",
                     {Wait(Quiet), Wait(7000), CardAnswers, SwitchOn, Wait(7000), CardAnswers,
                      Wait(Quiet), Wait(7000), CardAnswers},
                     Quiet + 4 * Deadline,
                     StatusRequest + On1 + StatusRequest + StatusRequest,
                     true}};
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
    Clock.Advance(Quiet + 2 * Deadline);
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

    // The answer is out: the card must answer it in time, or be asked once (after the greeting
    // wait), and answer that request within twice the deadline.
    const int64_t answeredAtMs = Clock.Now;
    Session.Authenticate(QStringLiteral("user"), QStringLiteral("pass"));
    Clock.Advance(Deadline);
    const QByteArray sent = Credentials("user", "pass") + StatusRequest;
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(sent.size())));
    EXPECT_EQ(Card.Received().toHex(' '), sent.toHex(' '));
    Clock.Advance(answeredAtMs + TCardSession::GreetingWaitMs + 2 * Deadline - 1 - Clock.Now);
    EXPECT_EQ(Session.CurrentState(), State::SigningIn);
    Clock.Advance(1);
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

// A card that answers every frame, its greeting included, this long late: it becomes ready
// with its greeting and stays so, asked no more than a card answering at once would be. The
// card's answers go out when due on the manual clock, in the order of the requests.
class LateFromTheStart : public SessionOnFakeCard, public ::testing::WithParamInterface<int> {};

TEST_P(LateFromTheStart, BecomesReadyAndStaysConnected) {
    const int lateMs = GetParam();
    Session.SetReconnect(true);
    std::deque<int64_t> answersDueMs;
    QObject::connect(&Session, &TCardSession::FrameSent, [&](const TVM201Packet& packet) {
        if (AnsweredWithStatus(packet.Command()))
            answersDueMs.push_back(Clock.Now + lateMs);
    });
    int statuses = 0;
    QObject::connect(&Session, &TCardSession::StatusChanged, [&] { ++statuses; });
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    ASSERT_TRUE(WaitForLog("signing in"));
    answersDueMs.push_front(Clock.Now + lateMs); // the greeting

    // The greeting, the answer to the greeting wait's request, a command's answer and those of
    // two quiet intervals' requests.
    constexpr int Answers = 5;
    int64_t lastByteMs = Clock.Now;
    for (int answer = 0; answer < Answers; ++answer) {
        if (answersDueMs.empty()) // quiet: the next request is the quiet interval's
            Clock.Fire(SessionTimer::Liveness);
        ASSERT_FALSE(answersDueMs.empty());
        const int64_t dueMs = answersDueMs.front();
        answersDueMs.pop_front();
        Clock.Advance(dueMs - Clock.Now);
        ASSERT_FALSE(LogHas("error: " + StoppedAnswering)) << "answer " << answer;
        const int before = statuses;
        Card.Send(answer == 0 ? FakeCard::NameFrame(1, "Lamp") + FakeCard::StatusFrame(0x00)
                              : FakeCard::StatusFrame(0x00));
        ASSERT_TRUE(WaitUntil([&] { return statuses > before; })) << "answer " << answer;
        lastByteMs = Clock.Now;
        ASSERT_TRUE(Session.Ready()) << "answer " << answer;
        if (answer == 0)
            Session.SwitchOn(0x01);
    }
    EXPECT_TRUE(answersDueMs.empty()) << "asked more than it needed";
    const std::vector<std::string> connected{"connecting", "signing in", "ready"};
    std::vector<std::string> states;
    for (const std::string& entry : Log)
        if (entry.rfind("status", 0) != 0)
            states.push_back(entry);
    EXPECT_EQ(states, connected) << "the connection never left";
    // Fence: the requests the card got are the greeting wait's, the command and the two quiet
    // intervals' requests.
    const QByteArray sent = StatusRequest + On1 + StatusRequest + StatusRequest;
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(sent.size())));
    EXPECT_EQ(Card.Received().toHex(' '), sent.toHex(' '));

    // Frozen now: still noticed, within the quiet interval and the late card's doubled deadline.
    Clock.Advance(lastByteMs + Quiet + 4 * Deadline - Clock.Now);
    EXPECT_EQ(Session.CurrentState(), State::Waiting);
    EXPECT_EQ(Session.StopReason().toStdString(), StoppedAnswering);
}

INSTANTIATE_TEST_SUITE_P(Delays, LateFromTheStart, ::testing::Values(6000, 7000, 9000),
                         [](const auto& row) { return std::to_string(row.param) + "ms"; });

// Without the ready gate (the window without reconnection) a refused sign-in leaves the
// connection as the card keeps it, and the card then waits for credentials and answers
// nothing else: neither its silence nor an unanswered status request makes it a frozen card.
// Once new credentials are out, the card must answer again.
TEST_F(SessionOnFakeCard, NothingIsDueWhileTheCardWaitsForCredentialsAfterARefusal) {
    Session.SetReadyGate(false);
    int asked = 0;
    Session.OnAuthRequired = [&](TCardSession& session) {
        ++asked;
        session.Authenticate(QStringLiteral("user"), QStringLiteral("old"));
    };
    Session.Start();
    ASSERT_TRUE(Card.WaitForClient());
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(Credentials("user", "old").size())));
    Card.Send(FakeCard::Frame('X'));
    ASSERT_TRUE(WaitForLog("sign-in failed: Authentication failed"));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Clock.Pending(SessionTimer::Liveness));
    EXPECT_FALSE(Clock.Pending(SessionTimer::Greeting));

    // The owner's own status request goes unanswered, as the card waits for credentials.
    Session.RequestStatus();
    Clock.Advance(10 * Quiet);
    EXPECT_EQ(Session.CurrentState(), State::SigningIn);
    EXPECT_TRUE(Session.Card().Connected());
    EXPECT_FALSE(LogHas("error: " + StoppedAnswering));
    const QByteArray sent = Credentials("user", "old") + StatusRequest;
    ASSERT_TRUE(Card.WaitForBytes(static_cast<int>(sent.size())));
    EXPECT_EQ(Card.Received().toHex(' '), sent.toHex(' ')) << "the session asked nothing";

    // New credentials: their answer is due again.
    const int64_t answeredAtMs = Clock.Now;
    Session.Authenticate(QStringLiteral("user"), QStringLiteral("new"));
    Clock.Advance(answeredAtMs + TCardSession::GreetingWaitMs + 2 * Deadline - Clock.Now);
    EXPECT_EQ(Session.CurrentState(), State::Stopped);
    EXPECT_EQ(Session.StopReason().toStdString(), StoppedAnswering);
}

} // namespace

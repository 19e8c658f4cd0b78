// Which of the card's statuses answer vm201ctl's requests, without a socket: the card's
// statuses as a table, and a modelled card with other clients and an input that changes.
#include "AnswerMatcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Verdict = AnswerMatcher::Verdict;

ReportedStatus Relays(uint8_t on, bool input = false, uint8_t timers = 0) {
    return {on, timers, input};
}

using Action = TVM201Command::Action;

TVM201Command CardCommand(Action what, uint8_t mask) {
    return {what, mask};
}
TVM201Command Pulse(uint8_t mask) {
    return {Action::Pulse, mask, 10, TVM201PulseUnit::puSeconds};
}
const TVM201Command StatusRequest{Action::RequestStatus};

struct MatchCase {
    const char* Name;
    ReportedStatus Before;
    std::vector<TVM201Command> Commands;
    // The statuses as they arrive, and the verdict after each.
    std::vector<std::pair<ReportedStatus, Verdict>> Statuses;
    // Status requests sent before the commands whose answers may still be due. One more status
    // request goes out behind the commands for each that may be due, as vm201ctl sends them.
    int LeastOpen = 0;
    int MostOpen = 0;
};

constexpr Verdict Pending = Verdict::Pending;
constexpr Verdict Confirmed = Verdict::Confirmed;
constexpr Verdict AskAgain = Verdict::AskAgain;

std::vector<MatchCase> MatchCases() {
    const TVM201Command on1 = CardCommand(Action::SwitchOn, 0x01);
    return {
        {"OnAnswered", Relays(0), {on1}, {{Relays(0x01), Pending}, {Relays(0x01), Confirmed}}},
        {"OnOfARelayAlreadyOn",
         Relays(0x01),
         {on1},
         {{Relays(0x01), Pending}, {Relays(0x01), Confirmed}}},
        {"InputChangesBeforeTheAnswers",
         Relays(0),
         {on1},
         {{Relays(0, true), Pending},
          {Relays(0, false), Pending},
          {Relays(0x01, false), Pending},
          {Relays(0x01, false), Confirmed}}},
        {"InputChangesBetweenTheAnswers",
         Relays(0),
         {on1},
         {{Relays(0x01), Pending},
          {Relays(0x01, true), Pending},
          {Relays(0x01, false), Pending},
          {Relays(0x01, false), Confirmed}}},
        {"EightRelaysBehindTwoInputChanges",
         Relays(0),
         {CardCommand(Action::SwitchOn, 0x01), CardCommand(Action::SwitchOn, 0x02),
          CardCommand(Action::SwitchOn, 0x04), CardCommand(Action::SwitchOn, 0x08),
          CardCommand(Action::SwitchOn, 0x10), CardCommand(Action::SwitchOn, 0x20),
          CardCommand(Action::SwitchOn, 0x40), CardCommand(Action::SwitchOn, 0x80)},
         {{Relays(0, true), Pending},
          {Relays(0, false), Pending},
          {Relays(0x01), Pending},
          {Relays(0x03), Pending},
          {Relays(0x07), Pending},
          {Relays(0x0F), Pending},
          {Relays(0x1F), Pending},
          {Relays(0x3F), Pending},
          {Relays(0x7F), Pending},
          {Relays(0xFF), Pending},
          {Relays(0xFF), Confirmed}}},
        {"AnotherClientSwitchesAnotherRelay",
         Relays(0),
         {on1},
         {{Relays(0x10), Pending}, {Relays(0x11), Pending}, {Relays(0x11), Confirmed}}},
        {"AnotherClientSwitchesOurRelayOffAfterUs",
         Relays(0),
         {on1},
         {{Relays(0x01), Pending}, {Relays(0x00), Pending}, {Relays(0x00), Confirmed}}},
        {"AnotherClientSwitchesOurRelayOnJustBeforeUs",
         Relays(0),
         {on1, CardCommand(Action::SwitchOn, 0x02)},
         {{Relays(0x01), Pending},
          {Relays(0x01), Pending},
          {Relays(0x03), Pending},
          {Relays(0x03), Confirmed}}},
        {"AToggleMirroredByAnotherClient",
         Relays(0),
         {CardCommand(Action::Toggle, 0x01)},
         {{Relays(0x01), Pending}, {Relays(0x00), Pending}, {Relays(0x00), Confirmed}}},
        {"APulseEndsJustBeforeOurSwitchOff",
         Relays(0x01),
         {CardCommand(Action::SwitchOff, 0x01)},
         {{Relays(0x00), Pending}, {Relays(0x00), Confirmed}}},
        {"OurPulseEndsBeforeTheLastAnswer",
         Relays(0),
         {Pulse(0x01)},
         {{Relays(0x01), Pending}, {Relays(0x00), Pending}, {Relays(0x00), Confirmed}}},
        {"ForceSetsTheRelaysToTheMask",
         Relays(0x03),
         {CardCommand(Action::Force, 0x05)},
         {{Relays(0x05), Pending}, {Relays(0x05), Confirmed}}},
        {"TimerFlags",
         Relays(0x01, false, 0x03),
         {CardCommand(Action::EnableTimer, 0x04), CardCommand(Action::DisableTimer, 0x01)},
         {{Relays(0x01, false, 0x07), Pending},
          {Relays(0x01, false, 0x06), Pending},
          {Relays(0x01, false, 0x06), Confirmed}}},
        {"StatusOnlyBehindAnInputChange",
         Relays(0),
         {},
         {{Relays(0, true), Pending}, {Relays(0, true), Confirmed}}},
        {"AnEarlierRequestStillOpen",
         Relays(0),
         {on1},
         {{Relays(0), Pending},
          {Relays(0x01), Pending},
          {Relays(0x01), Pending},
          {Relays(0x01), Confirmed}},
         0,
         1},
        {"AnEarlierRequestAnsweredAlready",
         Relays(0),
         {on1},
         {{Relays(0x01), Pending}, {Relays(0x01), Pending}, {Relays(0x01), Confirmed}},
         0,
         1},
        // Nothing tells whether the earlier request was answered: one more request does.
        {"AnEarlierRequestMaybeOpenAndNothingChanges",
         Relays(0x01),
         {on1},
         {{Relays(0x01), Pending}, {Relays(0x01), Pending}, {Relays(0x01), AskAgain}},
         0,
         1},
        // A card that repeats its status unasked.
        {"AnUnchangedStatusThatAnswersNothing",
         Relays(0),
         {on1},
         {{Relays(0), Pending}, {Relays(0x01), Pending}, {Relays(0x01), Confirmed}}},
        // What a card does beside what a command decides is its own choice.
        {"ForceThatKeepsTheOtherRelays",
         Relays(0x03),
         {CardCommand(Action::Force, 0x05)},
         {{Relays(0x07), Pending}, {Relays(0x07), Confirmed}}},
        {"ForceThatEndsTheFlaggedPulses",
         Relays(0x03, false, 0x03),
         {CardCommand(Action::Force, 0x04)},
         {{Relays(0x04), Pending}, {Relays(0x04), Confirmed}}},
        {"PulseThatFlagsItsTimer",
         Relays(0),
         {Pulse(0x02)},
         {{Relays(0x02, false, 0x02), Pending}, {Relays(0x02, false, 0x02), Confirmed}}},
        {"SwitchThatEndsAFlaggedPulse",
         Relays(0x02, false, 0x02),
         {CardCommand(Action::SwitchOff, 0x02)},
         {{Relays(0), Pending}, {Relays(0), Confirmed}}},
        {"FlaggedPulsesOfEightRelays",
         Relays(0),
         {Pulse(0x01), Pulse(0x02), Pulse(0x04), Pulse(0x08), Pulse(0x10), Pulse(0x20), Pulse(0x40),
          Pulse(0x80)},
         {{Relays(0x01, false, 0x01), Pending},
          {Relays(0x03, false, 0x03), Pending},
          {Relays(0x07, false, 0x07), Pending},
          {Relays(0x0F, false, 0x0F), Pending},
          {Relays(0x1F, false, 0x1F), Pending},
          {Relays(0x3F, false, 0x3F), Pending},
          {Relays(0x7F, false, 0x7F), Pending},
          {Relays(0xFF, false, 0xFF), Pending},
          {Relays(0xFF, false, 0xFF), Confirmed}}},
        // What a command decides, and what it leaves alone, still tells answers apart.
        {"ForceThatLeavesItsRelayOff",
         Relays(0x01),
         {CardCommand(Action::Force, 0x04)},
         {{Relays(0x01), Pending}, {Relays(0x01), Pending}, {Relays(0x01), Pending}}},
        {"PulseThatLeavesItsRelayOff",
         Relays(0),
         {Pulse(0x02)},
         {{Relays(0, false, 0x02), Pending}, {Relays(0, false, 0x02), Pending}}},
        {"TimerCommandThatSwitchesItsRelay",
         Relays(0),
         {CardCommand(Action::EnableTimer, 0x04)},
         {{Relays(0x04, false, 0x04), Pending}, {Relays(0x04, false, 0x04), Pending}}},
        // Another relay's flag changed before the answers: a status of the card's own.
        {"AnotherRelaysTimerFlagIsTheCardsOwn",
         Relays(0),
         {on1},
         {{Relays(0x01, false, 0x10), Pending},
          {Relays(0x01, false, 0x10), Pending},
          {Relays(0x01, false, 0x10), Confirmed}}},
        {"AStatusRequestLeavesTheCardNothing",
         Relays(0x02, false, 0x02),
         {},
         {{Relays(0x02), Pending}, {Relays(0x02), Confirmed}}},
    };
}

void PrintTo(const MatchCase& row, std::ostream* out) {
    *out << row.Name;
}

class AnswerMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AnswerMatching, ConfirmsOnlyAStatusAfterTheCommands) {
    const MatchCase& row = GetParam();
    AnswerMatcher matcher(row.Before, row.LeastOpen, row.MostOpen);
    for (const TVM201Command& command : row.Commands)
        matcher.Sent(command);
    for (int request = row.LeastOpen; request <= row.MostOpen; ++request)
        matcher.Sent(StatusRequest);
    matcher.ConfirmAfterLast();
    int index = 0;
    for (const auto& [status, verdict] : row.Statuses) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(matcher.Received(status), verdict);
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, AnswerMatching, ::testing::ValuesIn(MatchCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(AnswerMatching, AskingAgainSettlesAnOpenEarlierRequest) {
    AnswerMatcher matcher(Relays(0x01), 0, 1);
    matcher.Sent(CardCommand(Action::SwitchOn, 0x01));
    matcher.Sent(StatusRequest);
    matcher.Sent(StatusRequest);
    matcher.ConfirmAfterLast();
    EXPECT_EQ(matcher.Received(Relays(0x01)), Pending);
    EXPECT_EQ(matcher.Received(Relays(0x01)), Pending);
    EXPECT_EQ(matcher.Received(Relays(0x01)), AskAgain);
    matcher.Sent(StatusRequest);
    EXPECT_EQ(matcher.Received(Relays(0x01, true)), Pending) << "an input change first";
    EXPECT_EQ(matcher.Received(Relays(0x01, true)), Confirmed);
}

// A card as modelled for the matcher: it answers our requests in order, and at random between
// them other clients' commands and input changes report statuses of their own, and now and
// then the card repeats its status unasked. One that chooses what is left to it sets those bits
// at random whenever it carries a command out.
class ModelledCard {
public:
    explicit ModelledCard(unsigned seed, bool choosesWhatIsLeft = false)
        : FRandom(seed), FOtherClients(Pick(3) * 0.2),
          FState(Relays(static_cast<uint8_t>(Pick(8)), Pick(2) == 1)),
          FChoosesWhatIsLeft(choosesWhatIsLeft) {}

    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(FRandom); }
    TVM201Command AnyCommand() {
        static const Action actions[] = {
            Action::SwitchOn,    Action::SwitchOff,    Action::Toggle, Action::Force,
            Action::EnableTimer, Action::DisableTimer, Action::Pulse};
        const Action what = actions[Pick(7)];
        const auto mask = static_cast<uint8_t>(1u << Pick(3));
        return what == Action::Pulse ? Pulse(mask) : CardCommand(what, mask);
    }

    const ReportedStatus& State() const { return FState; }
    ReportedStatus CarriedOut(const TVM201Command& command, const ReportedStatus& before) {
        ReportedStatus after = AnswerTo(command, before);
        if (!FChoosesWhatIsLeft)
            return after;
        const TRelayBits left = command.LeftToCard();
        const auto chosen = [this](uint8_t bits, uint8_t free) {
            return static_cast<uint8_t>((bits & ~free) | (Pick(256) & free));
        };
        after.RelaysOn = chosen(after.RelaysOn, left.On);
        after.Timers = chosen(after.Timers, left.Timers);
        return after;
    }
    // Requests that reach the card; ours also go to the matcher.
    void Receive(const TVM201Command& request) { FOpen.push_back(request); }
    void Send(AnswerMatcher& matcher, const TVM201Command& request) {
        Receive(request);
        matcher.Sent(request);
    }
    int Answered() const { return FAnswered; }
    // Statuses from elsewhere that one of our open requests could have been answered with.
    int LookAlikes() const { return FLookAlikes; }

    // Runs until the matcher decides, asking again when told; Pending when the card has
    // nothing more to say (the caller's time-out would end it).
    Verdict Run(AnswerMatcher& matcher, const std::function<void(Verdict)>& checkConfirmed) {
        Verdict verdict = Pending;
        while (verdict == Pending || verdict == AskAgain) {
            if (verdict == AskAgain)
                Send(matcher, StatusRequest);
            if (FOpen.empty())
                return Pending;
            const ReportedStatus before = FState;
            if (!std::bernoulli_distribution(FOtherClients)(FRandom)) {
                FState = CarriedOut(FOpen.front(), FState);
                FOpen.pop_front();
                ++FAnswered;
            } else {
                const int source = Pick(5);
                if (source == 0)
                    FState.InputOn = !FState.InputOn;
                else if (source < 4)
                    FState = CarriedOut(AnyCommand(), FState);
                // else the card repeats its status.
                // Another client's command that changes nothing reports nothing.
                if (FState == before && source != 4) {
                    verdict = Pending;
                    continue;
                }
                for (const TVM201Command& request : FOpen)
                    if (MayAnswer(request, before, FState))
                        ++FLookAlikes;
            }
            verdict = matcher.Received(FState);
            checkConfirmed(verdict);
        }
        return verdict;
    }

private:
    std::mt19937 FRandom;
    double FOtherClients;
    ReportedStatus FState;
    std::deque<TVM201Command> FOpen;
    int FAnswered = 0;
    int FLookAlikes = 0;
    bool FChoosesWhatIsLeft = false;
};

// As vm201ctl runs it: status requests the session sent before it was ready, which the card
// may still owe, then the commands and a status request for each answer that may be owed and
// one more. Whenever a state is confirmed the card had carried out all our commands, unless two
// or more statuses of the card's own each looked exactly like an answer we awaited.
void RunModelledCards(bool choosesWhatIsLeft) {
    int confirmed = 0;
    int unsure = 0;
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        SCOPED_TRACE(seed);
        ModelledCard card(seed, choosesWhatIsLeft);
        const int earlierOpen = card.Pick(2);
        for (int request = 0; request < earlierOpen; ++request)
            card.Receive(StatusRequest);
        const int mostOpen = earlierOpen + card.Pick(2);
        AnswerMatcher matcher(card.State(), 0, mostOpen);
        const int commands = card.Pick(4);
        for (int command = 0; command < commands; ++command)
            card.Send(matcher, card.AnyCommand());
        for (int request = 0; request <= mostOpen; ++request)
            card.Send(matcher, StatusRequest);
        matcher.ConfirmAfterLast();
        const auto check = [&](Verdict verdict) {
            if (verdict == Confirmed && card.LookAlikes() < 2) {
                ASSERT_GE(card.Answered(), earlierOpen + commands) << "confirmed too early";
            }
        };
        const Verdict verdict = card.Run(matcher, check);
        if (::testing::Test::HasFatalFailure())
            return;
        verdict == Confirmed ? ++confirmed : ++unsure;
    }
    EXPECT_GT(confirmed, 19000);
    EXPECT_LT(unsure, 200);
}

TEST(AnswerMatching, AModelledCardWithOtherClients) {
    RunModelledCards(false);
}

TEST(AnswerMatching, AModelledCardThatChoosesWhatCommandsLeaveToIt) {
    RunModelledCards(true);
}

} // namespace

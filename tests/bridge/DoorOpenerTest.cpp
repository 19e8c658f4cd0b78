// A door opener driven by one relay, on a clock the test moves, against a card played by the
// test: the card reports each press on when it gets it and off once the press's time passed,
// and the door's input as the test sets it.
#include "DoorOpener.h"

#include "ManualRelayClock.h"
#include "RelayControl.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>

namespace {

using Motion = DoorOpener::Motion;
using Action = DoorOpener::Action;
using Presses = CoverConfig::Presses;

constexpr int PressMs = 1000;
constexpr int TravelMs = 15000;

// Door 2 on relay 5: a 1 s press, 15 s of travel, closed while the input is on.
CoverConfig Door(Presses presses = Presses::Cycle,
                 CoverConfig::ClosedInput closed = CoverConfig::ClosedInput::On) {
    CoverConfig door;
    door.Number = 2;
    door.OpenRelay = 5;
    door.Length = {1, TVM201PulseUnit::puSeconds};
    door.Travel = PulseLength{15, TVM201PulseUnit::puSeconds};
    door.Closed = closed;
    door.Press = presses;
    return door;
}

class DoorOpenerTest : public ::testing::Test {
protected:
    void Make(const CoverConfig& config, bool inputClosed) {
        FInput = inputClosed;
        FDoor = std::make_unique<DoorOpener>(
            config, FClock, 10, [this] { ++FSent; }, [this] { ++FChanges; },
            [this](const QString& line) { FLog.append(line); });
        Report();
    }

    void Report() { FDoor->Reported(FRelayOn, FInput); }

    // The card carries out the presses sent until none follows: each is reported on, then off
    // after its time; then the gap the next one waits for. Returns how many there were.
    int CarryOutPresses() {
        int carried = 0;
        while (FSent > 0) {
            --FSent;
            ++carried;
            PressOnCard();
            FClock.Advance(DoorOpener::PressGapMs);
        }
        return carried;
    }

    // A press the card reports, whoever asked for it (another client, or the bridge).
    void PressOnCard() {
        FRelayOn = true;
        Report();
        FClock.Advance(PressMs);
        FRelayOn = false;
        Report();
    }

    void SetInput(bool closed) {
        FInput = closed;
        Report();
    }

    ManualRelayClock FClock;
    std::unique_ptr<DoorOpener> FDoor;
    int FSent = 0;
    int FChanges = 0;
    bool FRelayOn = false;
    bool FInput = false;
    QStringList FLog;
};

struct DoorCase {
    const char* Name;
    Presses Cycle;
    // Where the door is when the command comes, reached by presses the card reports.
    Motion Start;
    bool WasOpening;
    Action Command;
    // Empty: carried out; else a word of its refusal.
    const char* Refused;
    int PressesSent;
    Motion End;
    QByteArray Published;
};

void PrintTo(const DoorCase& row, std::ostream* out) {
    *out << row.Name;
}

class DoorTableTest : public DoorOpenerTest, public ::testing::WithParamInterface<DoorCase> {
protected:
    // From the input's report (closed, or taken as fully open), then presses of another client.
    void Reach(Motion motion, bool wasOpening, Presses cycle) {
        const bool fromClosed = motion == Motion::Closed || motion == Motion::Opening ||
                                (motion == Motion::Stopped && wasOpening);
        Make(Door(cycle), fromClosed);
        if (motion == Motion::Closed || motion == Motion::Open)
            return;
        PressOnCard();
        if (fromClosed)
            SetInput(false);
        if (motion == Motion::Stopped)
            PressOnCard();
        ASSERT_EQ(FDoor->Current().What, motion);
    }
};

TEST_P(DoorTableTest, PressesAndTheStateAfter) {
    const DoorCase& row = GetParam();
    Reach(row.Start, row.WasOpening, row.Cycle);
    FClock.Advance(DoorOpener::PressGapMs);
    const QString refusal = FDoor->Command(row.Command);
    if (*row.Refused)
        EXPECT_TRUE(refusal.contains(QLatin1String(row.Refused))) << refusal.toStdString();
    else
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    EXPECT_EQ(CarryOutPresses(), row.PressesSent);
    EXPECT_EQ(FDoor->Current().What, row.End);
    EXPECT_EQ(FDoor->StateText(), row.Published);
    EXPECT_TRUE(FLog.isEmpty()) << FLog.join('\n').toStdString();
}

// The common one-button opener: a press starts a door at rest, stops a moving one, and the
// next press goes the other way.
INSTANTIATE_TEST_SUITE_P(
    Cycle, DoorTableTest,
    ::testing::Values(DoorCase{"ClosedOpen", Presses::Cycle, Motion::Closed, false, Action::Open,
                               "", 1, Motion::Opening, "opening"},
                      DoorCase{"ClosedClose", Presses::Cycle, Motion::Closed, false, Action::Close,
                               "closed already", 0, Motion::Closed, "closed"},
                      DoorCase{"ClosedStop", Presses::Cycle, Motion::Closed, false, Action::Stop,
                               "not moving", 0, Motion::Closed, "closed"},
                      DoorCase{"OpenOpen", Presses::Cycle, Motion::Open, false, Action::Open,
                               "open already", 0, Motion::Open, "open"},
                      DoorCase{"OpenClose", Presses::Cycle, Motion::Open, false, Action::Close, "",
                               1, Motion::Closing, "closing"},
                      DoorCase{"OpenStop", Presses::Cycle, Motion::Open, false, Action::Stop,
                               "not moving", 0, Motion::Open, "open"},
                      DoorCase{"OpeningOpen", Presses::Cycle, Motion::Opening, false, Action::Open,
                               "", 0, Motion::Opening, "opening"},
                      DoorCase{"OpeningClose", Presses::Cycle, Motion::Opening, false,
                               Action::Close, "", 2, Motion::Closing, "closing"},
                      DoorCase{"OpeningStop", Presses::Cycle, Motion::Opening, false, Action::Stop,
                               "", 1, Motion::Stopped, "open"},
                      DoorCase{"ClosingOpen", Presses::Cycle, Motion::Closing, false, Action::Open,
                               "", 2, Motion::Opening, "opening"},
                      DoorCase{"ClosingClose", Presses::Cycle, Motion::Closing, false,
                               Action::Close, "", 0, Motion::Closing, "closing"},
                      DoorCase{"ClosingStop", Presses::Cycle, Motion::Closing, false, Action::Stop,
                               "", 1, Motion::Stopped, "open"},
                      // Stopped part way: the next press goes back the way it came.
                      DoorCase{"StoppedOpeningClose", Presses::Cycle, Motion::Stopped, true,
                               Action::Close, "", 1, Motion::Closing, "closing"},
                      DoorCase{"StoppedOpeningOpen", Presses::Cycle, Motion::Stopped, true,
                               Action::Open, "", 3, Motion::Opening, "opening"},
                      DoorCase{"StoppedClosingOpen", Presses::Cycle, Motion::Stopped, false,
                               Action::Open, "", 1, Motion::Opening, "opening"},
                      DoorCase{"StoppedClosingClose", Presses::Cycle, Motion::Stopped, false,
                               Action::Close, "", 3, Motion::Closing, "closing"},
                      DoorCase{"StoppedStop", Presses::Cycle, Motion::Stopped, false, Action::Stop,
                               "not moving", 0, Motion::Stopped, "open"}));

// Openers that reverse a closing door on a press (a safety rule of some), or every moving one.
INSTANTIATE_TEST_SUITE_P(
    Reversing, DoorTableTest,
    ::testing::Values(
        DoorCase{"ReverseClosingClosingOpen", Presses::ReverseClosing, Motion::Closing, false,
                 Action::Open, "", 1, Motion::Opening, "opening"},
        DoorCase{"ReverseClosingClosingStop", Presses::ReverseClosing, Motion::Closing, false,
                 Action::Stop, "", 2, Motion::Stopped, "open"},
        DoorCase{"ReverseClosingOpeningStop", Presses::ReverseClosing, Motion::Opening, false,
                 Action::Stop, "", 1, Motion::Stopped, "open"},
        DoorCase{"ReverseOpeningClose", Presses::Reverse, Motion::Opening, false, Action::Close, "",
                 1, Motion::Closing, "closing"},
        DoorCase{"ReverseClosingOpen", Presses::Reverse, Motion::Closing, false, Action::Open, "",
                 1, Motion::Opening, "opening"},
        DoorCase{"ReverseOpeningStop", Presses::Reverse, Motion::Opening, false, Action::Stop,
                 "cannot be stopped", 0, Motion::Opening, "opening"}));

TEST_F(DoorOpenerTest, TheStateFollowsTheCardsReportOfThePressNotTheCommand) {
    Make(Door(), true);
    ASSERT_TRUE(FDoor->Command(Action::Open).isEmpty());
    EXPECT_EQ(FSent, 1);
    // Sent, not yet reported: still closed, and a second OPEN sends nothing more.
    FClock.Advance(3000);
    EXPECT_EQ(FDoor->StateText(), "closed");
    EXPECT_TRUE(FDoor->Command(Action::Open).isEmpty());
    EXPECT_EQ(FSent, 1);
    FRelayOn = true;
    Report();
    EXPECT_EQ(FDoor->StateText(), "opening");
}

TEST_F(DoorOpenerTest, OpeningForTheTravelTimeThenOpenAndTheInputEndsAClosing) {
    Make(Door(), true);
    FDoor->Command(Action::Open);
    FRelayOn = true;
    Report();
    // The travel time counts from the card's report of the press.
    FClock.Advance(PressMs);
    FRelayOn = false;
    Report();
    SetInput(false);
    FSent = 0;
    FClock.Advance(TravelMs - PressMs - 1);
    EXPECT_EQ(FDoor->StateText(), "opening");
    FClock.Advance(1);
    EXPECT_EQ(FDoor->StateText(), "open");
    FClock.Advance(DoorOpener::PressGapMs);
    FDoor->Command(Action::Close);
    EXPECT_EQ(CarryOutPresses(), 1);
    EXPECT_EQ(FDoor->StateText(), "closing");
    // Closed by the input long before the estimate: the input wins.
    FClock.Advance(2000);
    SetInput(true);
    EXPECT_EQ(FDoor->StateText(), "closed");
    FClock.Advance(TravelMs);
    EXPECT_EQ(FDoor->StateText(), "closed");
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(DoorOpenerTest, AClosingThatNeverReachesTheInputEndsOpenWithALogLine) {
    Make(Door(), false);
    FDoor->Command(Action::Close);
    EXPECT_EQ(CarryOutPresses(), 1);
    FClock.Advance(TravelMs);
    EXPECT_EQ(FDoor->StateText(), "open");
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].startsWith("cover 2: closing for its travel time ended"))
        << FLog[0].toStdString();
    // Taken as open again: CLOSE presses once more.
    FDoor->Command(Action::Close);
    EXPECT_EQ(CarryOutPresses(), 1);
}

TEST_F(DoorOpenerTest, ADoorLeavingTheClosedEndWithoutAPressIsOpening) {
    // The opener's own button or its remote: only the input shows it.
    Make(Door(), true);
    SetInput(false);
    EXPECT_EQ(FDoor->StateText(), "opening");
    // And a STOP now is a press on a moving door.
    EXPECT_TRUE(FDoor->Command(Action::Stop).isEmpty());
    EXPECT_EQ(CarryOutPresses(), 1);
    EXPECT_EQ(FDoor->StateText(), "open");
    EXPECT_EQ(FDoor->Current(), (DoorOpener::State{Motion::Stopped, true}));
}

TEST_F(DoorOpenerTest, ACommandDuringPressesReplacesWhatTheyAreFor) {
    Make(Door(), false);
    FDoor->Command(Action::Close);
    EXPECT_EQ(CarryOutPresses(), 1);
    // OPEN while closing: stop, then the other way; STOP before the second press is sent
    // leaves the door stopped.
    FDoor->Command(Action::Open);
    ASSERT_EQ(FSent, 1);
    FSent = 0;
    PressOnCard();
    EXPECT_EQ(FDoor->Current().What, Motion::Stopped);
    EXPECT_TRUE(FDoor->Command(Action::Stop).isEmpty());
    FClock.Advance(10 * DoorOpener::PressGapMs);
    EXPECT_EQ(FSent, 0);
    EXPECT_EQ(FDoor->StateText(), "open");
}

TEST_F(DoorOpenerTest, TheSecondPressWaitsForTheFirstToBeOverAndTheGap) {
    Make(Door(), false);
    FDoor->Command(Action::Close);
    EXPECT_EQ(CarryOutPresses(), 1);
    FDoor->Command(Action::Open);
    ASSERT_EQ(FSent, 1);
    FRelayOn = true;
    Report();
    FClock.Advance(5 * PressMs);
    EXPECT_EQ(FSent, 1);
    FRelayOn = false;
    Report();
    FClock.Advance(DoorOpener::PressGapMs - 1);
    EXPECT_EQ(FSent, 1);
    FClock.Advance(1);
    EXPECT_EQ(FSent, 2);
}

TEST_F(DoorOpenerTest, APressOfAnotherClientStillHeldIsWaitedFor) {
    Make(Door(), false);
    FRelayOn = true;
    Report();
    EXPECT_EQ(FDoor->StateText(), "closing");
    // OPEN is two presses (stop, open); the first waits for the held one to end, and the gap.
    EXPECT_TRUE(FDoor->Command(Action::Open).isEmpty());
    EXPECT_EQ(FSent, 0);
    FClock.Advance(PressMs);
    FRelayOn = false;
    Report();
    FClock.Advance(DoorOpener::PressGapMs - 1);
    EXPECT_EQ(FSent, 0);
    FClock.Advance(1);
    EXPECT_EQ(CarryOutPresses(), 2);
    EXPECT_EQ(FDoor->StateText(), "opening");
}

TEST_F(DoorOpenerTest, WithoutAClosedInputNothingIsPublishedAndTheFirstPressGoesWhereAsked) {
    Make(Door(Presses::Cycle, CoverConfig::ClosedInput::Unknown), false);
    EXPECT_EQ(FDoor->StateText(), "");
    // Whether it moves is not known: a press could start it.
    EXPECT_FALSE(FDoor->Command(Action::Stop).isEmpty());
    EXPECT_EQ(FSent, 0);
    EXPECT_TRUE(FDoor->Command(Action::Close).isEmpty());
    EXPECT_EQ(CarryOutPresses(), 1);
    EXPECT_EQ(FDoor->Current().What, Motion::Closing);
    EXPECT_EQ(FDoor->StateText(), "");
    // Closed by the estimate alone; OPEN is one press from there.
    FClock.Advance(TravelMs);
    EXPECT_EQ(FDoor->Current().What, Motion::Closed);
    EXPECT_FALSE(FDoor->Command(Action::Close).isEmpty());
    FDoor->Command(Action::Open);
    EXPECT_EQ(CarryOutPresses(), 1);
    EXPECT_EQ(FDoor->Current().What, Motion::Opening);
}

TEST_F(DoorOpenerTest, WithoutATravelTimeEachCommandIsOnePress) {
    CoverConfig door = Door();
    door.Travel.reset();
    Make(door, true);
    EXPECT_EQ(FDoor->StateText(), "closed");
    EXPECT_TRUE(FDoor->Command(Action::Close).contains("closed already"));
    EXPECT_TRUE(FDoor->Command(Action::Stop).isEmpty());
    EXPECT_TRUE(FDoor->Command(Action::Open).isEmpty());
    EXPECT_EQ(FSent, 2);
    FSent = 0;
    PressOnCard();
    EXPECT_EQ(FDoor->StateText(), "closed");
    SetInput(false);
    EXPECT_EQ(FDoor->StateText(), "open");
}

TEST_F(DoorOpenerTest, ALostCardDropsThePressesAndTheInputTellsAgain) {
    Make(Door(), false);
    FDoor->Command(Action::Close);
    EXPECT_EQ(CarryOutPresses(), 1);
    FDoor->Command(Action::Open);
    FDoor->CardLost();
    FSent = 0;
    // Back, closed meanwhile: nothing of the OPEN is pressed after the reconnection.
    SetInput(true);
    FClock.Advance(10 * DoorOpener::PressGapMs);
    EXPECT_EQ(FSent, 0);
    EXPECT_EQ(FDoor->StateText(), "closed");
}

// Through RelayControl, which holds a door for each pulse cover: a reload keeps a door whose
// keys stayed the same, moving as it was, and starts a changed one again from the input.
TEST(RelayControlDoorTest, AReloadKeepsAnUnchangedDoorAndRestartsAChangedOne) {
    ManualRelayClock clock;
    int presses = 0;
    RelayControl::CardCommands card;
    card.Pulse = [&](uint8_t mask, const PulseLength& pulse) {
        EXPECT_EQ(mask, 0x10);
        EXPECT_EQ(pulse, (PulseLength{1, TVM201PulseUnit::puSeconds}));
        ++presses;
    };
    CardConfig config;
    config.Covers.push_back(Door());
    RelayControl control(config, clock, card, {});
    control.Reported(0x00, false);
    EXPECT_EQ(control.CoverState(2), "open");
    EXPECT_TRUE(control.Cover(2, RelayControl::CoverAction::Close).isEmpty());
    EXPECT_EQ(presses, 1);
    control.Reported(0x10, false);
    EXPECT_EQ(control.CoverState(2), "closing");
    config.Interlocks = {0x03};
    control.SetConfig(config);
    control.Reported(0x00, false);
    EXPECT_EQ(control.CoverState(2), "closing");
    config.Covers[0].Travel = PulseLength{20, TVM201PulseUnit::puSeconds};
    control.SetConfig(config);
    control.Reported(0x00, false);
    EXPECT_EQ(control.CoverState(2), "open");
    EXPECT_FALSE(control.Cover(2, RelayControl::CoverAction::Stop).isEmpty());
    EXPECT_EQ(presses, 1);
}

} // namespace

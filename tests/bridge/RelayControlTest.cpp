// The relay rules on a clock the test moves, against a card played by the test: it records
// each command and reports what the card would, when the test says so.
#include "RelayControl.h"
#include "RelayControlHarness.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>

namespace {

// Relay n is bit n - 1 of the mask: relay 6 becomes 0x20.
CardCommand On(int relay) {
    return {CardCommand::Action::SwitchOn, static_cast<uint8_t>(1 << (relay - 1))};
}

// Joins the rules to the moved clock and the played card. Commands change FCard.Relays at once,
// but the rules learn of it only when a test calls Report; leaving that call out plays a card that
// has not answered yet. Time stands still except in Advance.
class RelayControlTest : public ::testing::Test {
protected:
    void Make(const CardConfig& config) {
        FControl = std::make_unique<RelayControl>(
            config, FClock, FCard.Commands(), [this](const QString& line) { FLog.append(line); });
        // Set before the first report, so that a change this report brings is recorded too.
        FControl->CoverChanged = [this](int number) {
            FStates.append(QString::fromLatin1(FControl->CoverState(number)) + QLatin1Char('@') +
                           QString::fromLatin1(FControl->CoverPositionText(number)));
        };
        Report();
    }
    // The card's report of what it did.
    void Report() { FControl->Reported(FCard.Relays, FCard.Input); }

    // The clock and the card are declared before FControl, which uses both, so they outlive it.
    ManualRelayClock FClock;
    PlayedCard FCard;
    std::unique_ptr<RelayControl> FControl;
    QStringList FLog;
    QStringList FStates;
};

TEST_F(RelayControlTest, AnInterlockedRelayWaitsForTheOthersReportedOffAndTheMotorToStop) {
    CardConfig config;
    // Mask 0x03 puts relays 1 and 2 in one group.
    config.Interlocks = {0x03};
    Make(config);
    FControl->Command(On(1));
    EXPECT_EQ(FCard.Take(), QStringList{"on 1"});
    Report();
    FClock.Advance(3000);
    FControl->Command(On(2));
    // Relay 1 goes off first; relay 2 waits for the card to say so, then for the motor.
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
    // However long the card stays silent, relay 2 does not go on: the pause is counted from the
    // report of relay 1 being off, not from the command.
    FClock.Advance(2000);
    EXPECT_TRUE(FCard.Take().isEmpty());
    Report();
    FClock.Advance(RelayControl::MotorStopMs - 1);
    EXPECT_TRUE(FCard.Take().isEmpty());
    FClock.Advance(1);
    EXPECT_EQ(FCard.Take(), QStringList{"on 2"});
    Report();
    EXPECT_EQ(FCard.Relays, 0x02);
}

TEST_F(RelayControlTest, AnOnStillOnItsWayIsSwitchedOffBeforeItsPartner) {
    CardConfig config;
    config.Interlocks = {0x03};
    Make(config);
    FControl->Command(On(1));
    // The card has not answered yet: its report cannot show relay 1.
    FControl->Command(On(2));
    // The OFF goes out although no report ever showed relay 1 on: the rules count what they have
    // sent, not only what was reported.
    EXPECT_EQ(FCard.Take(), (QStringList{"on 1", "off 1"}));
    Report();
    FClock.Advance(RelayControl::MotorStopMs);
    EXPECT_EQ(FCard.Take(), QStringList{"on 2"});
}

TEST_F(RelayControlTest, TwoOfAGroupSwitchedOnElsewhereSwitchTheGroupOff) {
    CardConfig config;
    config.Interlocks = {0x03, 0x0C};
    Make(config);
    // Relays 1, 2 and 3 are on. The first two break group 0x03 and go off together; relay 3 is
    // alone in group 0x0C and stays on.
    FCard.Relays = 0x07;
    Report();
    EXPECT_EQ(FCard.Take(), QStringList{"off 1,2"});
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].contains("relays 1, 2 were on together")) << FLog[0].toStdString();
}

TEST_F(RelayControlTest, AutoOffMakesEveryOnAPulseAndOffStaysOff) {
    CardConfig config;
    // The array counts from 0, so index 5 is relay 6, the relay of mask 0x20 below.
    config.AutoOff[5] = PulseLength{10, TVM201PulseUnit::puMinutes};
    Make(config);
    FControl->Command(On(6));
    FControl->Command({CardCommand::Action::SwitchOff, 0x20});
    Report();
    // The report has just shown relay 6 off, so this toggle means on and has to become the limited
    // pulse as well; a plain toggle would leave the relay on without an end.
    FControl->Command({CardCommand::Action::Toggle, 0x20});
    FControl->Command(On(5));
    EXPECT_EQ(FCard.Take(), (QStringList{"pulse 6 10m", "off 6", "pulse 6 10m", "on 5"}));
}

// The auto-off is a limit: a longer pulse is cut to it (in any unit), with one line; one within
// it, or on a relay without one, goes as asked.
TEST_F(RelayControlTest, AnExplicitPulseIsCutToTheAutoOff) {
    CardConfig config;
    // Relay 6 may stay on for 2 s, relay 7 for 1 minute, and relay 8 has no limit.
    config.AutoOff[5] = PulseLength{2, TVM201PulseUnit::puSeconds};
    config.AutoOff[6] = PulseLength{1, TVM201PulseUnit::puMinutes};
    Make(config);
    const auto pulse = [](int relay, int length, TVM201PulseUnit unit) {
        return CardCommand{CardCommand::Action::Pulse, static_cast<uint8_t>(1 << (relay - 1)),
                           length, unit};
    };
    // A cut pulse is still an accepted command: the answer is empty and the cut is told in the log
    // only.
    EXPECT_EQ(FControl->Command(pulse(6, 5, TVM201PulseUnit::puSeconds)), "");
    EXPECT_EQ(FLog, QStringList{"relay 6: a pulse of 5s is longer than its auto-off: cut to 2s"});
    FControl->Command(pulse(6, 2, TVM201PulseUnit::puSeconds));
    FControl->Command(pulse(7, 90, TVM201PulseUnit::puSeconds));
    // 60 s equals the limit of 1 minute, so it passes in its own unit as 60s, while 90 s and 1
    // hour are replaced by the limit as configured, 1m.
    FControl->Command(pulse(7, 60, TVM201PulseUnit::puSeconds));
    FControl->Command(pulse(7, 1, TVM201PulseUnit::puHours));
    FControl->Command(pulse(8, 3, TVM201PulseUnit::puHours));
    EXPECT_EQ(FCard.Take(), (QStringList{"pulse 6 2s", "pulse 6 2s", "pulse 7 1m", "pulse 7 60s",
                                         "pulse 7 1m", "pulse 8 3h"}));
    // One line for each cut: 5 s on relay 6, then 90 s and 1 hour on relay 7.
    EXPECT_EQ(FLog.size(), 3) << FLog.join('\n').toStdString();
}

TEST_F(RelayControlTest, ATwoRelayCoverOpensStopsHalfWayAndCloses) {
    CardConfig config;
    // Cover 1 opens with relay 1 and closes with relay 2, and needs 20 s from end to end. A run to
    // an end gets a tenth more, hence the pulses of 22 s.
    config.Covers.push_back(CoverConfig{1, 1, 2, {20, TVM201PulseUnit::puSeconds}, {}});
    Make(config);
    EXPECT_EQ(FControl->CoverPositionText(1), "");
    // The first full run makes the position known.
    FControl->Cover(1, RelayControl::CoverAction::Close);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 2 22s"});
    Report();
    EXPECT_EQ(FControl->CoverState(1), "closing");
    FClock.Advance(22000);
    // The played card does not end its pulses by the clock, so the test clears the relay itself.
    FCard.Relays = 0; // the card's pulse ended
    Report();
    EXPECT_EQ(FControl->CoverState(1), "closed");
    EXPECT_EQ(FControl->CoverPositionText(1), "0");

    // Relay 2 has just gone off: the motor gets its pause before turning the other way.
    FControl->Cover(1, RelayControl::CoverAction::Open);
    EXPECT_TRUE(FCard.Take().isEmpty());
    FClock.Advance(RelayControl::MotorStopMs);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 22s"});
    FClock.Advance(200);
    Report();
    EXPECT_EQ(FControl->CoverState(1), "opening");
    FClock.Advance(10000);
    FControl->Cover(1, RelayControl::CoverAction::Stop);
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
    FClock.Advance(100);
    Report();
    EXPECT_EQ(FControl->CoverState(1), "stopped");
    // From the pulse to the OFF the clock moved 200 + 10000 ms, and 10200 of 20000 ms is 51
    // percent.
    EXPECT_EQ(FControl->CoverPositionText(1), "51");

    // To a position: the card's pulse of the run's own length rounded up to a whole second,
    // and the bridge's OFF when the estimate gets there.
    FControl->SetCoverPosition(1, 26);
    FClock.Advance(1000);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 2 5s"});
    Report();
    FClock.Advance(5000);
    EXPECT_EQ(FCard.Take(), QStringList{"off 2"});
    Report();
    EXPECT_EQ(FControl->CoverPositionText(1), "26");
    EXPECT_EQ(FControl->CoverState(1), "stopped");
}

TEST_F(RelayControlTest, ACoverThatTurnsRoundStopsFirst) {
    CardConfig config;
    config.Covers.push_back(CoverConfig{1, 1, 2, {20, TVM201PulseUnit::puSeconds}, {}});
    Make(config);
    FControl->Cover(1, RelayControl::CoverAction::Open);
    Report();
    FClock.Advance(4000);
    // Relay 1 is still on, so only its OFF goes out now. The closing run is kept until the report
    // and the pause have passed, and as it goes to an end it has the full 22 s.
    FControl->Cover(1, RelayControl::CoverAction::Close);
    EXPECT_EQ(FCard.Take(), (QStringList{"pulse 1 22s", "off 1"}));
    Report();
    FClock.Advance(RelayControl::MotorStopMs);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 2 22s"});
}

TEST_F(RelayControlTest, APositionTheBrokerKeptCountsWhenThereIsNoRecord) {
    CardConfig config;
    config.Covers.push_back(CoverConfig{1, 1, 2, {20, TVM201PulseUnit::puSeconds}, {}});
    Make(config);
    EXPECT_EQ(FControl->CoverState(1), "None");
    FControl->RememberPosition(1, 100);
    EXPECT_EQ(FControl->CoverState(1), "open");
    // Without the remembered 100 there would be no start to reckon from. With it, half of the 20 s
    // travel gives a pulse of 10 s.
    EXPECT_TRUE(FControl->SetCoverPosition(1, 50).isEmpty());
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 2 10s"});
}

TEST_F(RelayControlTest, APulseCoverPressesAndItsInputTellsWhereItIs) {
    CardConfig config;
    // A close relay of 0 makes this a pulse cover: relay 5 alone is pressed for 1 s, and the input
    // being on means closed.
    config.Covers.push_back(
        CoverConfig{2, 5, 0, {1, TVM201PulseUnit::puSeconds}, CoverConfig::ClosedInput::On});
    Make(config);
    FCard.Input = true;
    Report();
    EXPECT_EQ(FControl->CoverState(2), "closed");
    // A press on a closed door would open it: CLOSE presses nothing.
    EXPECT_FALSE(FControl->Cover(2, RelayControl::CoverAction::Close).isEmpty());
    EXPECT_TRUE(FControl->Cover(2, RelayControl::CoverAction::Open).isEmpty());
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 5 1s"});
    FCard.Input = false;
    Report();
    EXPECT_EQ(FControl->CoverState(2), "open");
    // There is no relay to switch off for a stop, so STOP is one more press of the same length.
    EXPECT_TRUE(FControl->Cover(2, RelayControl::CoverAction::Stop).isEmpty());
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 5 1s"});
}

TEST_F(RelayControlTest, CoverRelaysTakeNoRelayCommands) {
    CardConfig config;
    config.Covers.push_back(CoverConfig{1, 1, 2, {20, TVM201PulseUnit::puSeconds}, {}});
    Make(config);
    // A cover's relay is refused an ON, with a reason as text, but may be switched off at any
    // time. The one command sent shows that the refused ON did not reach the card.
    EXPECT_FALSE(FControl->Command(On(1)).isEmpty());
    EXPECT_TRUE(FControl->Command({CardCommand::Action::SwitchOff, 0x01}).isEmpty());
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
}

// One outage: the relays reported before and after it as masks, and the commands expected then. In
// the rows 0x24 is relays 3 and 6, and 0x01 is relay 1, which belongs to the cover.
struct RestoreCase {
    const char* Name;
    bool RestoreLast;
    uint8_t OnBefore;
    // After the outage: what the card reports.
    uint8_t OnAfter;
    QStringList Sent;
};

// gtest finds this by its name and prints the row's name in a failure instead of the bytes of the
// struct.
void PrintTo(const RestoreCase& row, std::ostream* out) {
    *out << row.Name;
}

class RelayControlRestoreTest : public RelayControlTest,
                                public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RelayControlRestoreTest, AfterTheCardCameBack) {
    const RestoreCase& check = GetParam();
    CardConfig config;
    config.RestoreLast = check.RestoreLast;
    // Relay 6 has an auto-off, so its restore has to be a pulse of 10m, while relay 3 gets a plain
    // ON.
    config.AutoOff[5] = PulseLength{10, TVM201PulseUnit::puMinutes};
    config.Interlocks = {0x0C};
    config.Covers.push_back(CoverConfig{1, 1, 2, {20, TVM201PulseUnit::puSeconds}, {}});
    Make(config);
    FCard.Relays = check.OnBefore;
    Report();
    // Comes before the relays change: what was on has to be taken from the last report ahead of
    // the outage, not from the first one after it.
    FControl->CardLost();
    FCard.Relays = check.OnAfter;
    Report();
    // Commands held back for a motor's pause would go out here, so the empty rows show that
    // nothing is sent late either.
    FClock.Advance(RelayControl::MotorStopMs);
    EXPECT_EQ(FCard.Take(), check.Sent);
}

// Default differs from Restarted only in RestoreLast, and KeptItsRelays shows that relays still on
// are not sent again.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayControlRestoreTest,
    ::testing::Values(RestoreCase{"Default", false, 0x24, 0x00, {}},
                      RestoreCase{"Restarted", true, 0x24, 0x00, {"on 3", "pulse 6 10m"}},
                      RestoreCase{"KeptItsRelays", true, 0x24, 0x24, {}},
                      RestoreCase{"NeverACover", true, 0x01, 0x00, {}},
                      RestoreCase{"NothingOnBefore", true, 0x00, 0x00, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace

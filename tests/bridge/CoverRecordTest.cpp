// A two-relay cover across the bridge's death and the card's absence, on a clock the test
// moves: the run record written before each run, and what the next bridge (or the same one
// when the card is back) makes of it and of the card's first report.
#include "RelayControl.h"
#include "RelayControlHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Travel 20 s each way: 1 % is 200 ms.
CardConfig Shutter(int tiltMs = 0) {
    CardConfig config;
    CoverConfig cover{1, 1, 2, {20, TVM201PulseUnit::puSeconds}, {}};
    cover.TiltMs = tiltMs;
    config.Covers.push_back(cover);
    return config;
}

class CoverRecordFixture : public ::testing::Test {
protected:
    // A bridge (again): the records and the card outlive it.
    void Start(const CardConfig& config = Shutter()) {
        FControl.reset();
        FControl = std::make_unique<RelayControl>(
            config, FClock, FCard.Commands(), [this](const QString& line) { FLog.append(line); },
            &FRecords);
        FControl->CoverChanged = [this](int) { ++FChanges; };
        Report();
    }
    void Report() { FControl->Reported(FCard.Relays, FCard.Input); }
    // The cover at rest at this position, as a bridge that stopped cleanly left it.
    void RestAt(double position, std::optional<double> tilt = std::nullopt) {
        CoverRecord rest;
        rest.From = {position, tilt};
        FRecords.Save(1, rest);
    }
    QByteArray State() const { return FControl->CoverState(1); }
    QByteArray Position() const { return FControl->CoverPositionText(1); }

    ManualRelayClock FClock;
    PlayedCard FCard;
    CoverRecordsInMemory FRecords;
    std::unique_ptr<RelayControl> FControl;
    QStringList FLog;
    int FChanges = 0;
};

struct KilledCase {
    const char* Name;
    double From;
    // -1: CLOSE, 101: OPEN, else the position asked for.
    int Asked;
    QString Sent;
    // The card's pulse, as it runs it (the card goes on when the bridge is gone).
    int64_t PulseMs;
    int64_t KilledAtMs;
    int64_t RestartedAtMs;
    QByteArray StateAtRestart;
    QByteArray PositionAtRestart;
    // What the new bridge sends next, when, and where the cover ends.
    QStringList SentAfter;
    int64_t SentAfterMs;
    QByteArray PositionAtEnd;
};

void PrintTo(const KilledCase& row, std::ostream* out) {
    *out << row.Name;
}

class CoverKilledTest : public CoverRecordFixture,
                        public ::testing::WithParamInterface<KilledCase> {};

TEST_P(CoverKilledTest, TheNextBridgeKnowsWhereTheMotorIs) {
    const KilledCase& row = GetParam();
    RestAt(row.From);
    Start();
    const int64_t sentAt = FClock.Now;
    if (row.Asked < 0)
        FControl->Cover(1, RelayControl::CoverAction::Close);
    else if (row.Asked > 100)
        FControl->Cover(1, RelayControl::CoverAction::Open);
    else
        FControl->SetCoverPosition(1, row.Asked);
    EXPECT_EQ(FCard.Take(), QStringList{row.Sent});
    const uint8_t running = FCard.Relays;
    Report();
    FClock.Advance(row.KilledAtMs);
    FControl.reset();
    FClock.Advance(row.RestartedAtMs - row.KilledAtMs);
    FCard.Relays = FClock.Now - sentAt < row.PulseMs ? running : 0;
    Start();
    EXPECT_EQ(State(), row.StateAtRestart);
    EXPECT_EQ(Position(), row.PositionAtRestart);
    const int64_t due = sentAt + row.SentAfterMs - FClock.Now;
    if (due > 0) {
        FClock.Advance(due - 1);
        EXPECT_TRUE(FCard.Take().isEmpty());
        FClock.Advance(1);
    }
    EXPECT_EQ(FCard.Take(), row.SentAfter);
    // The card's pulse ends, if the bridge did not end the run first.
    FClock.Advance(std::max<int64_t>(0, sentAt + row.PulseMs - FClock.Now));
    FCard.Relays = 0;
    Report();
    EXPECT_EQ(Position(), row.PositionAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoverKilledTest,
    ::testing::Values(
        // 51 to 10 is 8.2 s of motor: the card's pulse is 9 s, so a bridge gone costs 0.8 s.
        KilledCase{"RestartedAfterThePulseEnded",
                   51,
                   10,
                   "pulse 2 9s",
                   9000,
                   1000,
                   12000,
                   "stopped",
                   "6",
                   {},
                   0,
                   "6"},
        KilledCase{"RestartedWhileThePulseRuns",
                   51,
                   10,
                   "pulse 2 9s",
                   9000,
                   1000,
                   3000,
                   "closing",
                   "36",
                   {"off 2"},
                   8200,
                   "10"},
        // A full run keeps its margin: it runs into the end stop.
        KilledCase{"FullOpenRestartedWhileItRuns",
                   0,
                   101,
                   "pulse 1 22s",
                   22000,
                   2000,
                   5000,
                   "opening",
                   "25",
                   {},
                   0,
                   "100"},
        KilledCase{"FullOpenRestartedAfterItsEnd",
                   0,
                   101,
                   "pulse 1 22s",
                   22000,
                   2000,
                   40000,
                   "open",
                   "100",
                   {},
                   0,
                   "100"},
        // Back after the bridge's OFF was due: it goes out at once.
        KilledCase{"RestartedLateForItsOff",
                   80,
                   72,
                   "pulse 2 2s",
                   2000,
                   500,
                   1800,
                   "closing",
                   "71",
                   {"off 2"},
                   1800,
                   "71"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(CoverRecordFixture, ARunCutShortWhileNobodyWatchedLeavesThePositionUnknown) {
    RestAt(50);
    Start();
    FControl->SetCoverPosition(1, 90);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 8s"});
    Report();
    FClock.Advance(1000);
    FControl.reset();
    // The card restarted: its relays are off long before the pulse's end.
    FCard.Relays = 0;
    FClock.Advance(1000);
    Start();
    EXPECT_EQ(State(), "None");
    EXPECT_EQ(Position(), "");
}

TEST_F(CoverRecordFixture, NoRecordMeansUnknownAndAPositionFirstRunsToAnEnd) {
    Start();
    EXPECT_EQ(State(), "None");
    EXPECT_EQ(Position(), "");
    // Re-homing: to the end nearer to 30, then from there to 30.
    EXPECT_TRUE(FControl->SetCoverPosition(1, 30).isEmpty());
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 2 22s"});
    Report();
    EXPECT_EQ(State(), "closing");
    EXPECT_EQ(Position(), "");
    FClock.Advance(22000);
    FCard.Relays = 0;
    Report();
    EXPECT_EQ(Position(), "0");
    FClock.Advance(RelayControl::MotorStopMs);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 6s"});
    Report();
    FClock.Advance(5999);
    EXPECT_TRUE(FCard.Take().isEmpty());
    FClock.Advance(1);
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
    Report();
    EXPECT_EQ(Position(), "30");
    EXPECT_EQ(State(), "stopped");
}

TEST_F(CoverRecordFixture, ALateCardRunsAsLongAsTheCommandsSaid) {
    RestAt(0);
    Start();
    FChanges = 0;
    FControl->SetCoverPosition(1, 50);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 10s"});
    // The card runs the motor at once but reports it 2 s late.
    FClock.Advance(2000);
    Report();
    EXPECT_EQ(State(), "opening");
    EXPECT_EQ(Position(), "10");
    FClock.Advance(7999);
    EXPECT_TRUE(FCard.Take().isEmpty());
    FClock.Advance(1);
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
    FClock.Advance(2000);
    Report();
    EXPECT_EQ(State(), "stopped");
    EXPECT_EQ(Position(), "50");
    // Published at least once a second while it moved.
    EXPECT_GE(FChanges, 10);
}

TEST_F(CoverRecordFixture, ACardBackAfterAnOutageTellsHowTheRunWent) {
    RestAt(0);
    Start();
    FControl->Cover(1, RelayControl::CoverAction::Open);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 22s"});
    Report();
    FClock.Advance(3000);
    FControl->CardLost();
    // Back after the pulse's end: the relay stayed on longer than the travel.
    FClock.Advance(30000);
    FCard.Relays = 0;
    Report();
    EXPECT_EQ(State(), "open");
    EXPECT_EQ(Position(), "100");
}

TEST_F(CoverRecordFixture, AnOpenOfAnOpenCoverRunsAgain) {
    RestAt(100);
    Start();
    FControl->Cover(1, RelayControl::CoverAction::Open);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 22s"});
}

TEST_F(CoverRecordFixture, TiltTurnsTheSlatsAndFullRunsMakeItKnown) {
    Start(Shutter(1500));
    EXPECT_EQ(FControl->CoverTiltText(1), "");
    EXPECT_FALSE(FControl->SetCoverTilt(1, 50).isEmpty());
    FControl->Cover(1, RelayControl::CoverAction::Close);
    // The slats' turn is part of the full run.
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 2 24s"});
    Report();
    FClock.Advance(24000);
    FCard.Relays = 0;
    Report();
    EXPECT_EQ(Position(), "0");
    EXPECT_EQ(FControl->CoverTiltText(1), "0");
    // Open the slats half way: 0.75 s of the opening relay, the position stays.
    FClock.Advance(RelayControl::MotorStopMs);
    EXPECT_TRUE(FControl->SetCoverTilt(1, 50).isEmpty());
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 1s"});
    Report();
    FClock.Advance(750);
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
    FCard.Relays = 0;
    Report();
    EXPECT_EQ(FControl->CoverTiltText(1), "50");
    EXPECT_EQ(Position(), "0");
    // To 50: the slats finish their turn (0.75 s), then 10 s of travel; they end open.
    FClock.Advance(RelayControl::MotorStopMs);
    FControl->SetCoverPosition(1, 50);
    EXPECT_EQ(FCard.Take(), QStringList{"pulse 1 11s"});
    Report();
    FClock.Advance(10750);
    EXPECT_EQ(FCard.Take(), QStringList{"off 1"});
    FCard.Relays = 0;
    Report();
    EXPECT_EQ(Position(), "50");
    EXPECT_EQ(FControl->CoverTiltText(1), "100");
}

} // namespace

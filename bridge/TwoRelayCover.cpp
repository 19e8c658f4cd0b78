#include "TwoRelayCover.h"

#include "RelayNumbers.h"
#include "RelayRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Each cover's timers: the bridge's OFF of a run between the ends, and the tick that publishes
// the position while it moves.
constexpr int FirstTimer = 1000;
constexpr int OffTimer = 0;
constexpr int TickTimer = 1;
constexpr int TickMs = 1000;

// A run someone else started (another client of the card): no pulse of ours bounds it.
constexpr int64_t Unbounded = std::numeric_limits<int32_t>::max();

} // namespace

TwoRelayCover::TwoRelayCover(const CoverConfig& config, RelayClock& clock, CoverRecords& records,
                             Drive drive, LogLine log, std::function<void()> changed)
    : FConfig(config), FClock(clock), FRecords(records), FDrive(std::move(drive)),
      FLog(std::move(log)), FChanged(std::move(changed)) {
    FTiming.OpenMs = PulseSeconds(config.Length) * int64_t{1000};
    FTiming.CloseMs = config.CloseLength.Length > 0
                          ? PulseSeconds(config.CloseLength) * int64_t{1000}
                          : FTiming.OpenMs;
    FTiming.TiltMs = config.TiltMs;
}

TwoRelayCover::~TwoRelayCover() {
    FClock.StopTimer(TimerKey(OffTimer));
    FClock.StopTimer(TimerKey(TickTimer));
}

int TwoRelayCover::RelayOf(int direction) const {
    return direction > 0 ? FConfig.OpenRelay : FConfig.CloseRelay;
}

int TwoRelayCover::TimerKey(int which) const {
    return FirstTimer + 10 * FConfig.Number + which;
}

void TwoRelayCover::Log(const QString& text) const {
    if (FLog)
        FLog(QStringLiteral("cover %1: ").arg(FConfig.Number) + text);
}

void TwoRelayCover::Changed() const {
    if (FChanged)
        FChanged();
}

CoverEstimate TwoRelayCover::Current() const {
    if (!FRun || !FRun->Seen)
        return FEstimate;
    const int64_t ran = std::min(FClock.NowMs() - FRun->StartMs, FRun->PulseMs);
    return EstimateAfterRun(FEstimate, FRun->Direction > 0, ran, FTiming);
}

void TwoRelayCover::Record(const CoverRecord& record) {
    FRecords.Save(FConfig.Number, record);
}

QString TwoRelayCover::Open() {
    FThenPosition.reset();
    return StartRun(1, std::nullopt);
}

QString TwoRelayCover::Close() {
    FThenPosition.reset();
    return StartRun(-1, std::nullopt);
}

QString TwoRelayCover::Stop() {
    FThenPosition.reset();
    FPlan.reset();
    FDrive.Stop(FConfig.RelayMask());
    return {};
}

QString TwoRelayCover::SetPosition(int position) {
    if (position <= 0)
        return Close();
    if (position >= 100)
        return Open();
    const CoverEstimate here = Current();
    const std::optional<PlannedRun> run = RunTo(here, position, FTiming);
    if (!run) {
        // Re-learnt at the end nearer to the target, then the target from there.
        const int direction = position >= 50 ? 1 : -1;
        Log(QStringLiteral("the position is not known: running to the %1 end first, then to %2")
                .arg(direction > 0 ? QStringLiteral("open") : QStringLiteral("closed"))
                .arg(position));
        const QString refusal = StartRun(direction, std::nullopt);
        FThenPosition = position;
        return refusal;
    }
    FThenPosition.reset();
    if (!FRun && here.Position && std::lround(*here.Position) == position)
        return {};
    return StartRun(run->Opening ? 1 : -1, run->RunMs);
}

QString TwoRelayCover::SetTilt(int tilt) {
    if (FTiming.TiltMs <= 0)
        return QStringLiteral("cover %1 has no tilt (coverN-tilt)").arg(FConfig.Number);
    if (FRun || FReported != 0)
        return QStringLiteral("cover %1 is moving: stop it first").arg(FConfig.Number);
    const std::optional<PlannedRun> run = TiltRunTo(FEstimate, tilt, FTiming);
    if (!run)
        return QStringLiteral("the tilt of cover %1 is not known yet: open or close it fully "
                              "once")
            .arg(FConfig.Number);
    FThenPosition.reset();
    if (run->RunMs == 0)
        return {};
    return StartRun(run->Opening ? 1 : -1, run->RunMs);
}

QString TwoRelayCover::StartRun(int direction, std::optional<int64_t> runMs) {
    const PulseLength pulse =
        runMs ? PartRunPulse(*runMs) : CoverRunPulse(FTiming.FullRunMs(direction > 0));
    FPlan = Plan{direction, runMs, pulse};
    FDrive.Run(RelayOf(direction), pulse);
    return {};
}

void TwoRelayCover::Sending(int relay) {
    if (!FPlan || RelayOf(FPlan->Direction) != relay)
        return;
    const int64_t now = FClock.NowMs();
    // A run the same way still going: this one goes on from where that one got to.
    if (FRun)
        EndRun(now);
    const Plan plan = *std::exchange(FPlan, std::nullopt);
    Run run;
    run.Direction = plan.Direction;
    run.StartMs = now;
    run.RunMs = plan.RunMs;
    run.PulseMs = PulseMs(plan.Pulse);
    // The card's pulse restarts on a relay already on, so a run the same way is on at once.
    run.Seen = FReported == plan.Direction;
    CoverRecord record;
    record.Direction = plan.Direction;
    record.From = FEstimate;
    record.SentAtMs = FClock.WallMs();
    record.RunMs = plan.RunMs;
    record.PulseMs = run.PulseMs;
    Record(record);
    Follow(run);
}

// Takes up a run: the bridge's OFF at its time, and the position published while it goes.
void TwoRelayCover::Follow(const Run& run) {
    FRun = run;
    FClock.StopTimer(TimerKey(OffTimer));
    if (run.RunMs) {
        const int64_t left = run.StartMs + *run.RunMs - FClock.NowMs();
        if (left <= 0) {
            FDrive.Stop(RelayBit(RelayOf(run.Direction)));
        } else {
            FClock.StartTimer(TimerKey(OffTimer), static_cast<int>(left),
                              [this, run] { FDrive.Stop(RelayBit(RelayOf(run.Direction))); });
        }
    }
    FClock.StartTimer(TimerKey(TickTimer), TickMs, [this] { Tick(); });
}

void TwoRelayCover::Tick() {
    if (!FRun && FReported == 0)
        return;
    Changed();
    FClock.StartTimer(TimerKey(TickTimer), TickMs, [this] { Tick(); });
}

void TwoRelayCover::Stopping(uint8_t mask) {
    if (FRun && (mask & RelayBit(RelayOf(FRun->Direction)))) {
        if (!FRun->Seen)
            FUnreported = FRun->Direction;
        EndRun(FClock.NowMs());
    }
}

void TwoRelayCover::EndRun(int64_t endMs) {
    const Run run = *std::exchange(FRun, std::nullopt);
    FClock.StopTimer(TimerKey(OffTimer));
    const int64_t ran = std::clamp<int64_t>(endMs - run.StartMs, 0, run.PulseMs);
    FEstimate = EstimateAfterRun(FEstimate, run.Direction > 0, ran, FTiming);
    CoverRecord record;
    record.From = FEstimate;
    Record(record);
    Changed();
}

void TwoRelayCover::Reported(uint8_t relaysOn) {
    const int direction = (relaysOn & RelayBit(FConfig.OpenRelay))    ? 1
                          : (relaysOn & RelayBit(FConfig.CloseRelay)) ? -1
                                                                      : 0;
    if (!FResumed) {
        FResumed = true;
        Resume(direction);
        return;
    }
    if (direction == FReported)
        return;
    const int64_t now = FClock.NowMs();
    FReported = direction;
    if (FRun && FRun->Seen && direction != FRun->Direction) {
        // The card ended it: its pulse (which then ran its whole length), or something else.
        EndRun(std::min(now, FRun->StartMs + FRun->PulseMs));
        if (FThenPosition && direction == 0) {
            const int target = *std::exchange(FThenPosition, std::nullopt);
            if (FEstimate.Position) {
                Log(QStringLiteral("at the end: now to %1").arg(target));
                SetPosition(target);
            }
        }
    }
    if (FRun && direction == FRun->Direction)
        FRun->Seen = true;
    const bool late = direction != 0 && direction == FUnreported;
    if (direction != FUnreported)
        FUnreported = 0;
    if (!FRun && !FPlan && direction != 0 && !late) {
        // Someone else switched the motor on (another client of the card).
        FollowForeignRun(direction, now);
    }
    Changed();
}

void TwoRelayCover::Resume(int direction) {
    FReported = direction;
    FRun.reset();
    FPlan.reset();
    FClock.StopTimer(TimerKey(OffTimer));
    const int64_t now = FClock.NowMs();
    const std::optional<CoverRecord> record = FRecords.Load(FConfig.Number);
    FUnreported = 0;
    // Without a record, only a position the broker still held may be known.
    if (record && record->Direction == 0)
        FEstimate = record->From;
    if (record && record->Direction != 0) {
        const int64_t elapsed = std::max<int64_t>(0, FClock.WallMs() - record->SentAtMs);
        FEstimate = record->From;
        if (direction == record->Direction && elapsed < record->PulseMs) {
            // Still running: followed to its end, the bridge's OFF at its time.
            Log(QStringLiteral("a run of %1 s is still under way")
                    .arg(elapsed / 1000.0, 0, 'f', 1));
            Follow(Run{direction, now - elapsed, record->RunMs, record->PulseMs, true});
            Changed();
            return;
        }
        if (elapsed >= record->PulseMs) {
            // The card's pulse ended it, after its whole length.
            FEstimate =
                EstimateAfterRun(record->From, record->Direction > 0, record->PulseMs, FTiming);
        } else {
            // Off before its pulse could end, at a time nobody knows (the card restarted).
            Log(QStringLiteral("the run was cut short while the bridge was not there: the "
                               "position is not known"));
            FEstimate = {};
        }
        CoverRecord rest;
        rest.From = FEstimate;
        Record(rest);
    }
    if (direction != 0)
        FollowForeignRun(direction, now);
    Changed();
}

// A motor on that no run of ours explains: timed from this report, and recorded like a run of
// ours that nothing bounds.
void TwoRelayCover::FollowForeignRun(int direction, int64_t now) {
    CoverRecord record;
    record.Direction = direction;
    record.From = FEstimate;
    record.SentAtMs = FClock.WallMs();
    record.PulseMs = Unbounded;
    Record(record);
    Follow(Run{direction, now, std::nullopt, Unbounded, true});
}

void TwoRelayCover::CardLost() {
    // The record holds the run: the card's first report when it is back says how it went.
    FRun.reset();
    FPlan.reset();
    FThenPosition.reset();
    FResumed = false;
    FReported = 0;
    FClock.StopTimer(TimerKey(OffTimer));
    FClock.StopTimer(TimerKey(TickTimer));
}

void TwoRelayCover::RememberPosition(double position) {
    if (FRecords.Load(FConfig.Number) || FEstimate.Position || FRun)
        return;
    FEstimate.Position = std::clamp(position, 0.0, 100.0);
    Changed();
}

QByteArray TwoRelayCover::State() const {
    if (FReported != 0)
        return FReported > 0 ? QByteArrayLiteral("opening") : QByteArrayLiteral("closing");
    return RestingState(Current().Position);
}

QByteArray TwoRelayCover::PositionText() const {
    const std::optional<double> position = Current().Position;
    return position ? ::PositionText(*position) : QByteArray();
}

QByteArray TwoRelayCover::TiltText() const {
    const std::optional<double> tilt = Current().Tilt;
    return tilt ? ::PositionText(*tilt) : QByteArray();
}

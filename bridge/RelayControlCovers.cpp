// RelayControl's covers: their commands, and their runs as the card reports them.
#include "RelayControl.h"

#include "CoverTravel.h"
#include "RelayNumbers.h"
#include "RelayRules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int FirstCoverTimer = 100;

int64_t TravelMs(const CoverConfig& cover) {
    return static_cast<int64_t>(PulseSeconds(cover.Length)) * 1000;
}

DoorOpener::Action DoorAction(RelayControl::CoverAction action) {
    switch (action) {
    case RelayControl::CoverAction::Open:
        return DoorOpener::Action::Open;
    case RelayControl::CoverAction::Close:
        return DoorOpener::Action::Close;
    case RelayControl::CoverAction::Stop:
        break;
    }
    return DoorOpener::Action::Stop;
}

} // namespace

QString RelayControl::Cover(int number, CoverAction action) {
    const CoverConfig* cover = FindCover(number);
    if (!cover)
        return QStringLiteral("there is no cover %1").arg(number);
    if (cover->IsPulse())
        return FDoors.at(number)->Command(DoorAction(action));
    if (action == CoverAction::Stop) {
        FPending.erase(cover->OpenRelay);
        FPending.erase(cover->CloseRelay);
        RunOf(number).Target.reset();
        FClock.StopTimer(FirstCoverTimer + number);
        if (const uint8_t running = (FReported | FInFlightOn) & cover->RelayMask())
            SendOff(running);
        return {};
    }
    return RunCover(*cover, action == CoverAction::Open ? 100 : 0);
}

QString RelayControl::SetCoverPosition(int number, int position) {
    const CoverConfig* cover = FindCover(number);
    if (!cover)
        return QStringLiteral("there is no cover %1").arg(number);
    if (cover->IsPulse())
        return QStringLiteral("cover %1 is driven by a press and has no position").arg(number);
    const CoverRun& run = RunOf(number);
    if (!run.Position && position > 0 && position < 100)
        return QStringLiteral("the position of cover %1 is not known yet: open or close it "
                              "fully once")
            .arg(number);
    return RunCover(*cover, position);
}

QString RelayControl::RunCover(const CoverConfig& cover, int target) {
    CoverRun& run = RunOf(cover.Number);
    const bool opening = target >= 100 || (target > 0 && run.Position && target > *run.Position);
    if (target > 0 && target < 100 && run.Moving == 0 && run.Position &&
        std::lround(*run.Position) == target)
        return {};
    run.Target = target > 0 && target < 100 ? std::optional<int>(target) : std::nullopt;
    const int relay = opening ? cover.OpenRelay : cover.CloseRelay;
    if (run.Moving == (opening ? 1 : -1)) {
        // Already on its way: only where it stops changes.
        ArmCoverStop(cover, run);
        return {};
    }
    FClock.StopTimer(FirstCoverTimer + cover.Number);
    SwitchOn(relay, CoverRunPulse(PulseSeconds(cover.Length)));
    return {};
}

// A run to a position between the ends is switched off by the bridge when the estimate gets
// there; a run to an end is left to the card's pulse.
void RelayControl::ArmCoverStop(const CoverConfig& cover, CoverRun& run) {
    const int timer = FirstCoverTimer + cover.Number;
    FClock.StopTimer(timer);
    if (!run.Target || run.Moving == 0)
        return;
    const int64_t now = FClock.NowMs();
    const bool opening = run.Moving > 0;
    const std::optional<double> here =
        PositionAfterRun(run.Position, opening, now - run.StartMs, TravelMs(cover));
    const std::optional<int64_t> left = RunTimeTo(here, *run.Target, TravelMs(cover));
    const bool past = here && (opening ? *here >= *run.Target : *here <= *run.Target);
    const int relay = opening ? cover.OpenRelay : cover.CloseRelay;
    if (!left || past) {
        if (past)
            SendOff(RelayBit(relay));
        return;
    }
    FClock.StartTimer(timer, static_cast<int>(*left), [this, relay] { SendOff(RelayBit(relay)); });
}

void RelayControl::UpdateCovers(int64_t now) {
    for (const CoverConfig& cover : FConfig.Covers) {
        CoverRun& run = RunOf(cover.Number);
        if (cover.IsPulse())
            continue;
        const int moving = (FReported & RelayBit(cover.OpenRelay))    ? 1
                           : (FReported & RelayBit(cover.CloseRelay)) ? -1
                                                                      : 0;
        if (moving == run.Moving)
            continue;
        if (run.Moving != 0) {
            run.Position =
                PositionAfterRun(run.Position, run.Moving > 0, now - run.StartMs, TravelMs(cover));
            FClock.StopTimer(FirstCoverTimer + cover.Number);
        }
        run.Moving = moving;
        run.StartMs = now;
        run.Seen = true;
        // A run that ended keeps its target only when the other direction waits to go.
        if (moving == 0 && !FPending.contains(cover.OpenRelay) &&
            !FPending.contains(cover.CloseRelay))
            run.Target.reset();
        else if (moving != 0)
            ArmCoverStop(cover, run);
        if (CoverChanged)
            CoverChanged(cover.Number);
    }
}

void RelayControl::RememberPosition(int number, double position) {
    const CoverConfig* cover = FindCover(number);
    CoverRun& run = RunOf(number);
    if (!cover || cover->IsPulse() || run.Seen || run.Position)
        return;
    run.Position = std::clamp(position, 0.0, 100.0);
    if (CoverChanged)
        CoverChanged(number);
}

QByteArray RelayControl::CoverState(int number) const {
    const CoverConfig* cover = FindCover(number);
    const auto run = FRuns.find(number);
    if (!cover || !FReportSeen)
        return {};
    if (cover->IsPulse())
        return FDoors.at(number)->StateText();
    if (run == FRuns.end())
        return RestingState(std::nullopt);
    if (run->second.Moving != 0)
        return run->second.Moving > 0 ? QByteArrayLiteral("opening") : QByteArrayLiteral("closing");
    return RestingState(run->second.Position);
}

QByteArray RelayControl::CoverPositionText(int number) const {
    const auto run = FRuns.find(number);
    if (run == FRuns.end() || !run->second.Position)
        return {};
    return PositionText(*run->second.Position);
}

// RelayControl's covers, each handed to its own unit: a pulse cover to its DoorOpener, a
// two-relay cover to its TwoRelayCover, which reaches the card through the interlock here.
#include "RelayControl.h"

#include "RelayNumbers.h"
#include "RelayRules.h"

#include <algorithm>

namespace {

// Two for each door.
constexpr int FirstDoorTimer = 200;

// Stop leaves the switch and takes the final return, so that a value is returned whatever comes
// in; a new CoverAction without a case here would act as Stop.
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

// Reads the new rules from FConfig, which must already be in place, with the old ones in previous.
// A unit that stays is moved over with its position and its current run.
void RelayControl::MakeCovers(const CardConfig& previous) {
    std::map<int, std::unique_ptr<TwoRelayCover>> kept;
    for (const CoverConfig& cover : FConfig.Covers) {
        if (cover.IsPulse())
            continue;
        // The whole configuration must be equal, not just the number: a cover with, say, another
        // travel time gets a new unit, as its estimate was made with the old time.
        const bool same = std::any_of(previous.Covers.begin(), previous.Covers.end(),
                                      [&](const CoverConfig& old) { return old == cover; });
        if (auto found = FCovers.find(cover.Number); same && found != FCovers.end()) {
            kept[cover.Number] = std::move(found->second);
            continue;
        }
        TwoRelayCover::Drive drive;
        // The run goes through the interlock, so the relay may wait in FPending until its partner
        // is reported off and MotorStopMs has passed.
        drive.Run = [this](int relay, const PulseLength& pulse) { SwitchOn(relay, pulse); };
        // A start still waiting is dropped first; otherwise the relay would go on after the stop,
        // once its partner had been off long enough.
        drive.Stop = [this](uint8_t mask) {
            for (int relay = 1; relay <= RelayCount; ++relay) {
                if (mask & RelayBit(relay))
                    FPending.erase(relay);
            }
            // An ON already sent counts as running, since the last report may be older than it.
            // With mask 0b011, relay 1 reported on and nothing in flight, only 0b001 is switched
            // off.
            if (const uint8_t running = (FReported | FInFlightOn) & mask)
                SendOff(running);
        };
        // A copy for the callback, which outlives this loop and the configuration entry that cover
        // refers to.
        const int number = cover.Number;
        auto made = std::make_unique<TwoRelayCover>(cover, FClock, *FRecords, std::move(drive),
                                                    FLog, [this, number] {
                                                        // Looked at when called, not when the cover is made,
                                                        // so CoverChanged may be set later or left empty.
                                                        if (CoverChanged)
                                                            CoverChanged(number);
                                                    });
        // A cover made while the card is ready takes up its record at the next report.
        kept[cover.Number] = std::move(made);
    }
    // Destroys the units left behind, those of covers removed or changed. Entries moved out above
    // are null until this line, so nothing may look up a cover in between.
    FCovers = std::move(kept);
}

// Needs no previous configuration, unlike MakeCovers: each door is compared with the settings it
// holds itself.
void RelayControl::MakeDoors(const std::vector<CoverConfig>& covers) {
    std::map<int, std::unique_ptr<DoorOpener>> doors;
    for (const CoverConfig& cover : covers) {
        if (!cover.IsPulse())
            continue;
        auto kept = FDoors.find(cover.Number);
        if (kept != FDoors.end() && kept->second->Config() == cover) {
            doors[cover.Number] = std::move(kept->second);
            continue;
        }
        const int number = cover.Number;
        const int relay = cover.OpenRelay;
        const PulseLength press = cover.Length;
        // Cover 1 gets timers 202 and 203, cover 2 gets 204 and 205, so doors never share one. The
        // press goes straight to the card, past the interlock, which has no group for a pulse
        // cover.
        doors[number] = std::make_unique<DoorOpener>(
            cover, FClock, FirstDoorTimer + 2 * number,
            [this, relay, press] { FCard.Pulse(RelayBit(relay), press); },
            [this, number] {
                if (CoverChanged)
                    CoverChanged(number);
            },
            FLog);
    }
    FDoors = std::move(doors);
}

// The pointer stays the map's own and is good only until the next MakeCovers.
TwoRelayCover* RelayControl::TwoRelay(int number) const {
    const auto found = FCovers.find(number);
    return found == FCovers.end() ? nullptr : found->second.get();
}

DoorOpener* RelayControl::Door(int number) const {
    const auto found = FDoors.find(number);
    return found == FDoors.end() ? nullptr : found->second.get();
}

QString RelayControl::Cover(int number, CoverAction action) {
    if (TwoRelayCover* cover = TwoRelay(number)) {
        switch (action) {
        case CoverAction::Open:
            return cover->Open();
        case CoverAction::Close:
            return cover->Close();
        case CoverAction::Stop:
            break;
        }
        return cover->Stop();
    }
    if (DoorOpener* door = Door(number))
        return door->Command(DoorAction(action));
    return QStringLiteral("there is no cover %1").arg(number);
}

QString RelayControl::SetCoverPosition(int number, int position) {
    if (TwoRelayCover* cover = TwoRelay(number))
        return cover->SetPosition(position);
    // A number without a two-relay unit is either unknown or a pulse cover; the configuration
    // tells which, so that the refusal names the right reason.
    if (!FindCover(number))
        return QStringLiteral("there is no cover %1").arg(number);
    return QStringLiteral("cover %1 is driven by a press and has no position").arg(number);
}

QString RelayControl::SetCoverTilt(int number, int tilt) {
    if (TwoRelayCover* cover = TwoRelay(number))
        return cover->SetTilt(tilt);
    if (!FindCover(number))
        return QStringLiteral("there is no cover %1").arg(number);
    return QStringLiteral("cover %1 is driven by a press and has no tilt").arg(number);
}

// Works on FReported, so the new report must be stored there before this is called.
void RelayControl::UpdateCovers(bool input) {
    for (const auto& [number, cover] : FCovers)
        cover->Reported(FReported);
    for (const auto& [number, door] : FDoors)
        door->Reported(FReported & RelayBit(door->Config().OpenRelay), input);
}

void RelayControl::RememberPosition(int number, double position) {
    if (TwoRelayCover* cover = TwoRelay(number))
        cover->RememberPosition(position);
}

// Before the first report since the card became ready a state would be a guess, so it stays empty;
// the position and tilt texts are left to the cover's unit.
QByteArray RelayControl::CoverState(int number) const {
    if (!FReportSeen)
        return {};
    if (const TwoRelayCover* cover = TwoRelay(number))
        return cover->State();
    if (const DoorOpener* door = Door(number))
        return door->StateText();
    return {};
}

QByteArray RelayControl::CoverPositionText(int number) const {
    const TwoRelayCover* cover = TwoRelay(number);
    return cover ? cover->PositionText() : QByteArray();
}

QByteArray RelayControl::CoverTiltText(int number) const {
    const TwoRelayCover* cover = TwoRelay(number);
    return cover ? cover->TiltText() : QByteArray();
}

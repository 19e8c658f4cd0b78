// RelayControl's covers: a pulse cover's press, and the two-relay covers handed to their own
// unit (TwoRelayCover), which reaches the card through the interlock here.
#include "RelayControl.h"

#include "RelayNumbers.h"
#include "RelayRules.h"

#include <algorithm>

namespace {

bool InputSaysClosed(const CoverConfig& cover, bool input) {
    return input == (cover.Closed == CoverConfig::ClosedInput::On);
}

} // namespace

void RelayControl::MakeCovers(const CardConfig& previous) {
    std::map<int, std::unique_ptr<TwoRelayCover>> kept;
    for (const CoverConfig& cover : FConfig.Covers) {
        if (cover.IsPulse())
            continue;
        const bool same = std::any_of(previous.Covers.begin(), previous.Covers.end(),
                                      [&](const CoverConfig& old) { return old == cover; });
        if (auto found = FCovers.find(cover.Number); same && found != FCovers.end()) {
            kept[cover.Number] = std::move(found->second);
            continue;
        }
        TwoRelayCover::Drive drive;
        drive.Run = [this](int relay, const PulseLength& pulse) { SwitchOn(relay, pulse); };
        drive.Stop = [this](uint8_t mask) {
            for (int relay = 1; relay <= RelayCount; ++relay) {
                if (mask & RelayBit(relay))
                    FPending.erase(relay);
            }
            if (const uint8_t running = (FReported | FInFlightOn) & mask)
                SendOff(running);
        };
        const int number = cover.Number;
        auto made = std::make_unique<TwoRelayCover>(cover, FClock, *FRecords, std::move(drive),
                                                    FLog, [this, number] {
                                                        if (CoverChanged)
                                                            CoverChanged(number);
                                                    });
        // A cover made while the card is ready takes up its record at the next report.
        kept[cover.Number] = std::move(made);
    }
    FCovers = std::move(kept);
}

TwoRelayCover* RelayControl::TwoRelay(int number) const {
    const auto found = FCovers.find(number);
    return found == FCovers.end() ? nullptr : found->second.get();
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
    const CoverConfig* cover = FindCover(number);
    if (!cover)
        return QStringLiteral("there is no cover %1").arg(number);
    if (cover->Closed != CoverConfig::ClosedInput::Unknown && action != CoverAction::Stop) {
        const bool closed = InputSaysClosed(*cover, RunOf(number).Input);
        if (closed == (action == CoverAction::Close))
            return QStringLiteral("cover %1 is %2 already: a press would move it the other way")
                .arg(number)
                .arg(closed ? QStringLiteral("closed") : QStringLiteral("open"));
    }
    FCard.Pulse(RelayBit(cover->OpenRelay), cover->Length);
    return {};
}

QString RelayControl::SetCoverPosition(int number, int position) {
    if (TwoRelayCover* cover = TwoRelay(number))
        return cover->SetPosition(position);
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

void RelayControl::UpdateCovers() {
    for (const auto& [number, cover] : FCovers)
        cover->Reported(FReported);
    for (const CoverConfig& cover : FConfig.Covers) {
        if (cover.IsPulse() && cover.Closed != CoverConfig::ClosedInput::Unknown && CoverChanged)
            CoverChanged(cover.Number);
    }
}

void RelayControl::RememberPosition(int number, double position) {
    if (TwoRelayCover* cover = TwoRelay(number))
        cover->RememberPosition(position);
}

QByteArray RelayControl::CoverState(int number) const {
    if (!FReportSeen)
        return {};
    if (const TwoRelayCover* cover = TwoRelay(number))
        return cover->State();
    const CoverConfig* cover = FindCover(number);
    const auto run = FRuns.find(number);
    if (!cover || cover->Closed == CoverConfig::ClosedInput::Unknown || run == FRuns.end())
        return {};
    return InputSaysClosed(*cover, run->second.Input) ? QByteArrayLiteral("closed")
                                                      : QByteArrayLiteral("open");
}

QByteArray RelayControl::CoverPositionText(int number) const {
    const TwoRelayCover* cover = TwoRelay(number);
    return cover ? cover->PositionText() : QByteArray();
}

QByteArray RelayControl::CoverTiltText(int number) const {
    const TwoRelayCover* cover = TwoRelay(number);
    return cover ? cover->TiltText() : QByteArray();
}

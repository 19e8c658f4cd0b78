/*
 * Turns relay commands into card commands while keeping interlocked relays from being on together.
 * Command checks a request and passes each ON it rules on through SwitchOn into FPending;
 * SendPending lets it out once its partners are off and their motors have had time to stop. What
 * is on is judged from the last report plus the commands still in flight, so Reported, which
 * settles those masks, also runs SendPending again. CardLost voids what was under way and
 * remembers the reported state, from which the next first report may restore relays.
 */
#include "RelayControl.h"

#include "CoverTravel.h"
#include "Interlock.h"
#include "RelayNumbers.h"
#include "RelayRules.h"
#include "Restore.h"

#include <QStringList>

#include <algorithm>

namespace {

// One key serves all waiting relays: SendPending sets it for the earliest one due and looks at the
// others again then.
constexpr int InterlockTimer = 0;

// The relay of a single-relay command.
int RelayOf(uint8_t mask) {
    // The lowest numbered relay in the mask wins; a mask without any ends at RelayCount.
    int relay = 1;
    while (relay < RelayCount && (mask & RelayBit(relay)) == 0)
        ++relay;
    return relay;
}

} // namespace

RelayControl::RelayControl(const CardConfig& config, RelayClock& clock, CardCommands card,
                           LogLine log, CoverRecords* records)
    : FConfig(config), FGroups(config.InterlockGroups()), FClock(clock), FCard(std::move(card)),
      FLog(std::move(log)), FRecords(records) {
    // Without records from the caller an in-memory set is owned here, so FRecords is not null when
    // the covers are made.
    if (!FRecords) {
        FOwnRecords = std::make_unique<CoverRecordsInMemory>();
        FRecords = FOwnRecords.get();
    }
    MakeCovers({});
    MakeDoors(FConfig.Covers);
}

RelayControl::~RelayControl() {
    // The timer's action holds this object's address and the clock belongs to the caller, so a
    // pending call must not outlive the object.
    FClock.StopTimer(InterlockTimer);
}

void RelayControl::SetConfig(const CardConfig& config) {
    const CardConfig previous = FConfig;
    FConfig = config;
    MakeCovers(previous);
    MakeDoors(FConfig.Covers);
    FGroups = FConfig.InterlockGroups();
    // A switch-on that waited under the old groups is dropped, not sent under the new ones.
    FPending.clear();
    FClock.StopTimer(InterlockTimer);
}

void RelayControl::Log(const QString& text) const {
    if (FLog)
        FLog(text);
}

// The pointer leads into FConfig and is good only until the next SetConfig; null when no cover has
// the number.
const CoverConfig* RelayControl::FindCover(int number) const {
    for (const CoverConfig& cover : FConfig.Covers) {
        if (cover.Number == number)
            return &cover;
    }
    return nullptr;
}

QString RelayControl::Command(const CardCommand& command) {
    if (command.What == CardCommand::Action::SwitchOff) {
        // OFF comes before the cover check and may name several relays. Their waiting switch-ons
        // go first, or one would follow the OFF and undo it.
        for (int relay = 1; relay <= RelayCount; ++relay) {
            if (command.Mask & RelayBit(relay))
                FPending.erase(relay);
        }
        SendOff(command.Mask);
        return {};
    }
    const int relay = RelayOf(command.Mask);
    if (FConfig.CoverRelays() & RelayBit(relay))
        return QStringLiteral("relay %1 drives a cover: use the cover's topics").arg(relay);
    // Only a relay with neither partners nor an auto-off may be toggled by the card itself;
    // otherwise the direction has to be known here, to apply the pause or the pulse.
    const bool ruled = InterlockPartners(FGroups, relay) != 0 ||
                       FConfig.AutoOff[static_cast<size_t>(relay - 1)].has_value();
    switch (command.What) {
    case CardCommand::Action::SwitchOn:
        FExplicitPulses &= static_cast<uint8_t>(~RelayBit(relay));
        SwitchOn(relay, FConfig.AutoOff[static_cast<size_t>(relay - 1)]);
        break;
    case CardCommand::Action::Pulse:
        // Remembered beyond the pulse itself, so that NeverRestarted keeps the relay off after an
        // outage; a plain switch-on clears it.
        FExplicitPulses |= RelayBit(relay);
        SwitchOn(relay, WithinAutoOff(relay, PulseLength{command.PulseLength, command.PulseUnit}));
        break;
    case CardCommand::Action::Toggle:
        if (!ruled) {
            FCard.Toggle(command.Mask);
        } else if ((FReported | FInFlightOn) & RelayBit(relay)) {
            FPending.erase(relay);
            SendOff(command.Mask);
        } else {
            FExplicitPulses &= static_cast<uint8_t>(~RelayBit(relay));
            SwitchOn(relay, FConfig.AutoOff[static_cast<size_t>(relay - 1)]);
        }
        break;
    case CardCommand::Action::SwitchOff:
        break;
    case CardCommand::Action::Force:
    case CardCommand::Action::EnableTimer:
    case CardCommand::Action::DisableTimer:
    case CardCommand::Action::RequestStatus:
        return QStringLiteral("not a command of the relay topics");
    }
    return {};
}

PulseLength RelayControl::WithinAutoOff(int relay, const PulseLength& pulse) const {
    const std::optional<PulseLength>& limit = FConfig.AutoOff[static_cast<size_t>(relay - 1)];
    // Compared in seconds, as the units may differ: with an auto-off of 10 seconds a pulse of 30
    // becomes 10, one of 5 passes unchanged.
    if (!limit || PulseSeconds(pulse) <= PulseSeconds(*limit))
        return pulse;
    Log(QStringLiteral("relay %1: a pulse of %2 is longer than its auto-off: cut to %3")
            .arg(relay)
            .arg(PulseLengthText(pulse), PulseLengthText(*limit)));
    return *limit;
}

// The latest command wins: partners still waiting are forgotten and running ones switched off. A
// relay without partners takes the same path, and SendPending sends it at once.
void RelayControl::SwitchOn(int relay, std::optional<PulseLength> pulse) {
    const uint8_t partners = InterlockPartners(FGroups, relay);
    for (int other = 1; other <= RelayCount; ++other) {
        if (partners & RelayBit(other))
            FPending.erase(other);
    }
    // The card takes commands in order: once the OFF has gone out, no earlier ON of a partner
    // can still come after it.
    if (const uint8_t running = (FReported | FInFlightOn) & partners) {
        Log(QStringLiteral("interlock: relay %1 waits until relay %2 is off")
                .arg(relay)
                .arg(RelayList(running, u", ")));
        SendOff(running);
    }
    FPending[relay] = pulse;
    SendPending();
}

void RelayControl::SendOff(uint8_t mask) {
    // Must come before FInFlightOn is cleared, or an ON just sent and not yet reported would not
    // be waited for.
    FAwaitingOff |= static_cast<uint8_t>(mask & (FReported | FInFlightOn));
    FInFlightOn &= static_cast<uint8_t>(~mask);
    for (const auto& [number, cover] : FCovers)
        cover->Stopping(mask);
    FCard.SwitchOff(mask);
}

void RelayControl::SendPending() {
    FClock.StopTimer(InterlockTimer);
    const int64_t now = FClock.NowMs();
    int64_t nextDue = -1;
    for (auto pending = FPending.begin(); pending != FPending.end();) {
        const int relay = pending->first;
        const uint8_t partners = InterlockPartners(FGroups, relay);
        // No timer is needed here: the report that shows the partner off runs SendPending again.
        if ((FReported | FInFlightOn | FAwaitingOff) & partners) {
            ++pending;
            continue;
        }
        // The partner that stopped last decides: with two off since 1000 and 1200, the relay is
        // due at 1200 + MotorStopMs.
        int64_t due = now;
        for (int other = 1; other <= RelayCount; ++other) {
            if (partners & RelayBit(other))
                due = std::max(due, FOffSinceMs[static_cast<size_t>(other - 1)] + MotorStopMs);
        }
        if (due > now) {
            nextDue = nextDue < 0 ? due : std::min(nextDue, due);
            ++pending;
            continue;
        }
        const std::optional<PulseLength> pulse = pending->second;
        pending = FPending.erase(pending);
        // Counts as on from here until a report shows it, so a partner's command in between
        // switches it off first.
        FInFlightOn |= RelayBit(relay);
        // A cover writes its run down before the run goes out.
        for (const auto& [number, cover] : FCovers)
            cover->Sending(relay);
        if (pulse)
            FCard.Pulse(RelayBit(relay), *pulse);
        else
            FCard.SwitchOn(RelayBit(relay));
    }
    if (nextDue >= 0)
        FClock.StartTimer(InterlockTimer, static_cast<int>(nextDue - now),
                          [this] { SendPending(); });
}

void RelayControl::Reported(uint8_t relaysOn, bool input) {
    const int64_t now = FClock.NowMs();
    const bool first = !FReportSeen;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        const uint8_t bit = RelayBit(relay);
        const bool wasOn = FReportSeen && ((FReported | FAwaitingOff) & bit);
        // The pause runs from the report that shows the relay off. On a first report nothing tells
        // when it stopped, so it counts as off for MotorStopMs already and causes no wait, unless
        // an OFF was sent meanwhile.
        if (!(relaysOn & bit) && (wasOn || first))
            FOffSinceMs[static_cast<size_t>(relay - 1)] =
                first && !(FAwaitingOff & bit) ? now - MotorStopMs : now;
    }
    // A report without the relay does not end an ON in flight, as it may predate the command; an
    // awaited OFF ends once the relay is reported off.
    FInFlightOn &= static_cast<uint8_t>(~relaysOn);
    FAwaitingOff &= relaysOn;
    FReported = relaysOn;
    FReportSeen = true;

    if (const uint8_t violated = ViolatedGroups(FGroups, relaysOn)) {
        Log(QStringLiteral("interlock: relays %1 were on together (switched by another "
                           "client): all of relays %2 off")
                .arg(RelayList(ViolatedGroups(FGroups, relaysOn) & relaysOn, u", "),
                     RelayList(violated, u", ")));
        for (int relay = 1; relay <= RelayCount; ++relay) {
            if (violated & RelayBit(relay))
                FPending.erase(relay);
        }
        SendOff(violated);
    }
    UpdateCovers(input);
    // Only the first report after a loss may restore; the remembered state is then dropped, so
    // later reports cannot switch anything on again.
    if (first && FOnBeforeOutage)
        Restore(relaysOn);
    FOnBeforeOutage.reset();
    SendPending();
}

uint8_t RelayControl::NeverRestarted() const {
    uint8_t never = FConfig.CoverRelays() | FExplicitPulses;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if (FConfig.Relays[static_cast<size_t>(relay - 1)].What == RelayExposure::Kind::Button)
            never |= RelayBit(relay);
    }
    return never;
}

void RelayControl::Restore(uint8_t relaysOn) {
    if (!FConfig.RestoreLast)
        return;
    const uint8_t restore = RelaysToRestore(*FOnBeforeOutage, relaysOn, NeverRestarted());
    if (!restore)
        return;
    Log(QStringLiteral("the card came back with relay %1 off: switching on again (restore = last)")
            .arg(RelayList(restore, u", ")));
    for (int relay = 1; relay <= RelayCount; ++relay) {
        // Goes through the interlock like any command, and an auto-off starts again at its full
        // length.
        if (restore & RelayBit(relay))
            SwitchOn(relay, FConfig.AutoOff[static_cast<size_t>(relay - 1)]);
    }
}

void RelayControl::CardLost() {
    // Only a state the card reported is remembered; a further loss before the next report leaves
    // it as it was.
    if (FReportSeen && !FOnBeforeOutage)
        FOnBeforeOutage = FReported;
    FReportSeen = false;
    FInFlightOn = 0;
    FAwaitingOff = 0;
    FPending.clear();
    FClock.StopTimer(InterlockTimer);
    for (const auto& [number, cover] : FCovers)
        cover->CardLost();
    for (const auto& [number, door] : FDoors)
        door->CardLost();
}

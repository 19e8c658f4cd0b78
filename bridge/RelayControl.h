#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "Commands.h"
#include "DoorOpener.h"
#include "CoverRecord.h"
#include "PulseLength.h"
#include "RelayClock.h"
#include "TwoRelayCover.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// How the bridge switches one card's relays for the people behind them: interlocks, auto-off,
// covers and restore after a card restart. It turns commands into the card's commands and
// watches the card's reports; it never takes a command for the card's state.
//
// - Interlock: a relay of a group goes on only after the others of its group were switched off,
//   the card reported them off, and MotorStopMs passed since. A report with two relays of a
//   group on (another client did it) switches the whole group off, with one log line.
// - Auto-off: every ON of such a relay is the card's pulse, so the card ends it by itself; an
//   explicit pulse longer than the auto-off is cut to it.
// - A two-relay cover is a TwoRelayCover of its own (its runs, their record, its estimate),
//   which goes to the card through the interlock here.
// - A pulse cover (a garage door, a gate) is a DoorOpener of its own: it presses the relay.
// - Restore: when the card is back after an outage reporting relays off that were on before,
//   those go on again (covers and relays last switched by an explicit pulse never).
class RelayControl {
public:
    static constexpr int MotorStopMs = 500;

    // What it drives: the card session's commands (only called while the card is ready).
    struct CardCommands {
        std::function<void(uint8_t mask)> SwitchOn;
        std::function<void(uint8_t mask)> SwitchOff;
        std::function<void(uint8_t mask)> Toggle;
        std::function<void(uint8_t mask, const PulseLength& pulse)> Pulse;
    };

    enum class CoverAction { Open, Close, Stop };

    // records: where the two-relay covers' runs are written down; none: in memory.
    RelayControl(const CardConfig& config, RelayClock& clock, CardCommands card, LogLine log,
                 CoverRecords* records = nullptr);
    ~RelayControl();

    // A reload's new rules; covers keep their positions where they stayed the same.
    void SetConfig(const CardConfig& config);

    // A command from the relay topics, the card ready; why it is refused, or empty.
    QString Command(const CardCommand& command);
    // A cover's command (position only with SetPosition), the card ready; why it is refused,
    // or empty.
    QString Cover(int number, CoverAction action);
    QString SetCoverPosition(int number, int position);
    QString SetCoverTilt(int number, int tilt);

    // Every status frame while ready.
    void Reported(uint8_t relaysOn, bool input);
    // The card is no longer ready: what was waiting is dropped, moving covers lose their
    // position (the card may have restarted mid-run).
    void CardLost();

    // A position the broker still held for a cover (a bridge restart): taken when the cover's
    // own is not known and it has not moved since.
    void RememberPosition(int number, double position);

    // What a cover's topics carry: its state ("opening", "open", ...) and its position, each
    // empty while not known (a pulse cover without its closed state has neither).
    QByteArray CoverState(int number) const;
    QByteArray CoverPositionText(int number) const;
    QByteArray CoverTiltText(int number) const;
    // Called when either may have changed.
    std::function<void(int number)> CoverChanged;

private:
    const CoverConfig* FindCover(int number) const;
    // An explicit pulse, no longer than the relay's auto-off: the auto-off is a limit.
    PulseLength WithinAutoOff(int relay, const PulseLength& pulse) const;
    // The interlock's way to switch a relay on, as a pulse when given.
    void SwitchOn(int relay, std::optional<PulseLength> pulse);
    void SendPending();
    // Switches relays off; those that may be on are then awaited off before a partner goes on.
    void SendOff(uint8_t mask);
    // Hands every report to the covers and doors.
    void UpdateCovers(bool input);
    // The two-relay covers of the configuration, those that stayed the same kept.
    void MakeCovers(const CardConfig& previous);
    TwoRelayCover* TwoRelay(int number) const;
    DoorOpener* Door(int number) const;
    // A DoorOpener for each pulse cover; one whose settings stayed the same is kept.
    void MakeDoors(const std::vector<CoverConfig>& covers);
    void Restore(uint8_t relaysOn);
    uint8_t NeverRestarted() const;
    void Log(const QString& text) const;

    CardConfig FConfig;
    std::vector<uint8_t> FGroups;
    RelayClock& FClock;
    CardCommands FCard;
    LogLine FLog;
    // The card's last report, and whether there was one since it became ready.
    uint8_t FReported = 0;
    bool FReportSeen = false;
    // ON commands sent whose relay the card has not reported on yet.
    uint8_t FInFlightOn = 0;
    // OFF commands sent for relays that may have been on, not yet reported off.
    uint8_t FAwaitingOff = 0;
    // When each relay was last reported going off (or the first report, for those off then).
    std::array<int64_t, RelayCount> FOffSinceMs{};
    // Relays waiting for their partners to stop, with the pulse they go on with.
    std::map<int, std::optional<PulseLength>> FPending;
    // Relays last switched on by an explicit pulse: no restore brings them back.
    uint8_t FExplicitPulses = 0;
    // What was on when the card was lost; restored (restore = last) once it is back.
    std::optional<uint8_t> FOnBeforeOutage;
    std::map<int, std::unique_ptr<DoorOpener>> FDoors;
    std::unique_ptr<CoverRecords> FOwnRecords;
    CoverRecords* FRecords = nullptr;
    std::map<int, std::unique_ptr<TwoRelayCover>> FCovers;
};

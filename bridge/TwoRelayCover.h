#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "CoverRecord.h"
#include "CoverTravel.h"
#include "RelayClock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// One two-relay cover (a shutter, an awning, a venetian blind): its runs, its record and its
// estimate. It reaches the card only through RelayControl, whose interlock keeps the two relays
// from ever being on together and lets the motor stop between directions.
//
// - Every run is the card's pulse on the direction relay: to an end, the full run and a margin
//   (the motor runs into the end stop, where the estimate is right again); between the ends,
//   the run's own length rounded up to the card's next whole second, with the bridge's OFF at
//   the exact time.
// - Runs are timed from when their commands went to the card, never from when the card's
//   reports came: a card that answers late runs exactly as long.
// - Before a run's command goes out, its record is written (CoverRecords). At the first report
//   after the card became ready (the bridge started, or the card came back), the position
//   follows from the record and that report: a pulse that ended ran its whole length; one still
//   running is followed to its end; a relay found off before its pulse could end leaves the
//   position not known. A position not known is re-learnt at an end: a position asked for then
//   first runs to the end nearer to it.
class TwoRelayCover {
public:
    // RelayControl's side: a relay on as the card's pulse (once its partner is off and the
    // motor stopped), and the cover's relays off (what still waits to go on is dropped).
    struct Drive {
        std::function<void(int relay, const PulseLength& pulse)> Run;
        std::function<void(uint8_t mask)> Stop;
    };

    TwoRelayCover(const CoverConfig& config, RelayClock& clock, CoverRecords& records, Drive drive,
                  LogLine log, std::function<void()> changed);
    ~TwoRelayCover();
    TwoRelayCover(const TwoRelayCover&) = delete;
    TwoRelayCover& operator=(const TwoRelayCover&) = delete;

    const CoverConfig& Config() const { return FConfig; }

    // Commands, the card ready; why one is refused, or empty.
    QString Open();
    QString Close();
    QString Stop();
    QString SetPosition(int position);
    QString SetTilt(int tilt);

    // RelayControl tells what goes to the card, just before it goes: an ON of relay, an OFF of
    // the relays in mask.
    void Sending(int relay);
    void Stopping(uint8_t mask);
    // Every status frame while ready, and the card no longer ready.
    void Reported(uint8_t relaysOn);
    void CardLost();
    // A position the broker still held: taken only when there is no record at all.
    void RememberPosition(double position);

    // What its topics carry: opening or closing as the card reports the relays, else open,
    // closed, stopped, or "None" when the position is not known; the position and the tilt,
    // empty while not known (and the tilt of a cover without one).
    QByteArray State() const;
    QByteArray PositionText() const;
    QByteArray TiltText() const;

private:
    struct Run {
        int Direction = 0;
        // On the relay clock.
        int64_t StartMs = 0;
        std::optional<int64_t> RunMs;
        int64_t PulseMs = 0;
        // The card has reported its relay on.
        bool Seen = false;
    };

    int RelayOf(int direction) const;
    int TimerKey(int which) const;
    CoverEstimate Current() const;
    QString StartRun(int direction, std::optional<int64_t> runMs);
    // The run is over at endMs (relay clock): the estimate is where it stopped, and recorded.
    void EndRun(int64_t endMs);
    void Follow(const Run& run);
    void FollowForeignRun(int direction, int64_t now);
    void Resume(int direction);
    void Record(const CoverRecord& record);
    void Tick();
    void Changed() const;
    void Log(const QString& text) const;

    CoverConfig FConfig;
    CoverTiming FTiming;
    RelayClock& FClock;
    CoverRecords& FRecords;
    Drive FDrive;
    LogLine FLog;
    std::function<void()> FChanged;
    // At rest, or where the run in progress started.
    CoverEstimate FEstimate;
    std::optional<Run> FRun;
    // Asked of the interlock, not sent yet.
    struct Plan {
        int Direction = 0;
        std::optional<int64_t> RunMs;
        PulseLength Pulse;
    };
    std::optional<Plan> FPlan;
    // A position to run to once the run to an end (re-homing) is over.
    std::optional<int> FThenPosition;
    // The direction the card reports (+1, -1, 0), and whether it has reported since it became
    // ready.
    int FReported = 0;
    bool FResumed = false;
    // A run of ours switched off before the card reported it on (a card that answers late): its
    // reports, on then off, are still to come and are no one else's run.
    int FUnreported = 0;
};

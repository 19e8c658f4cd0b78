#pragma once

#include "BridgeConfig.h"
#include "BridgeLog.h"
#include "RelayClock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// A garage door or gate on one relay (a pulse cover): the relay presses the button of the
// door's opener, which starts, stops or reverses the motor by its own rules. The bridge sees
// the presses (the card's reports of the relay, whoever switched it) and, where wired, the
// input that says closed; from these it follows the door through its opener's cycle.
//
// - Without a travel time each command is one press, and with the closed input an OPEN of an
//   open door or a CLOSE of a closed one presses nothing.
// - With one, a press the card reports starts the door (opening or closing for the travel
//   time, then open) or, on a moving door, stops or reverses it as the opener does; the input
//   saying closed ends any estimate. OPEN and CLOSE press as often as the opener needs to get
//   the door going that way (one press after another, each once the card reported the last
//   one over); STOP presses only a moving door.
// - The door's state is published only with the closed input: opening, closing, open (at the
//   open end or stopped part way) or closed.
class DoorOpener {
public:
    // How long the button stays released between two presses, so the opener sees two.
    static constexpr int PressGapMs = 1000;

    enum class Motion {
        // No closed input and no command yet: where the opener's cycle stands is not known.
        Unknown,
        Closed,
        // At the open end (or assumed so: a door not closed when the bridge starts).
        Open,
        // Part way, after a press stopped it; the next press goes the other way.
        Stopped,
        Opening,
        Closing,
    };
    struct State {
        Motion What = Motion::Unknown;
        // For Stopped: it was opening before.
        bool WasOpening = false;

        bool operator==(const State&) const = default;
    };
    enum class Action { Open, Close, Stop };

    // What one press does to the door, by the opener's cycle.
    static State AfterPress(State state, CoverConfig::Presses presses);
    // The presses that get the door doing what the action asks (0: it does already); nothing
    // when no number of presses does (a STOP on an opener that only reverses).
    static std::optional<int> PressesFor(State state, Action action, CoverConfig::Presses presses);

    // press sends the card the press (its pulse); changed is called when State() may have
    // changed; timers uses the clock's keys timerKey and timerKey + 1.
    DoorOpener(const CoverConfig& config, RelayClock& clock, int timerKey,
               std::function<void()> press, std::function<void()> changed, LogLine log);
    ~DoorOpener();
    DoorOpener(const DoorOpener&) = delete;
    DoorOpener& operator=(const DoorOpener&) = delete;

    const CoverConfig& Config() const { return FConfig; }

    // A command, the card ready: why it presses nothing, or empty.
    QString Command(Action action);
    // Every status frame while ready: the door's relay and the input as the card reports them.
    void Reported(bool relayOn, bool input);
    // The card is no longer ready: what was to be pressed is dropped; the next report starts
    // over from the input.
    void CardLost();

    // The cover topic's state; empty while not known or not published (no closed input).
    QByteArray StateText() const;
    State Current() const { return FState; }

private:
    bool HasInput() const { return FConfig.Closed != CoverConfig::ClosedInput::Unknown; }
    bool InputSaysClosed(bool input) const;
    QString CommandWithoutTravel(Action action);
    QString Refusal(Action action) const;
    void Pressed();
    void PressEnded();
    void InputChanged(bool closed);
    void TravelEnded();
    void Step();
    void SetState(State state);
    void Log(const QString& text) const;

    CoverConfig FConfig;
    RelayClock& FClock;
    int FTravelTimer;
    int FGapTimer;
    std::function<void()> FPress;
    std::function<void()> FChanged;
    LogLine FLog;

    State FState;
    bool FReportSeen = false;
    bool FRelayOn = false;
    bool FInputClosed = false;
    // What the presses under way are for.
    std::optional<Action> FTarget;
    // A press sent that the card has not reported over yet.
    bool FPressSent = false;
    // When the card last reported the relay off after a press.
    std::optional<int64_t> FReleasedMs;
};

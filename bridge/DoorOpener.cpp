/*
 * Follows a door from what the card reports and plans the presses that a command needs. Command
 * stores a target and Step sends one press at a time; the relay's report of going on moves the
 * state, and its report of going off runs Step again, which plans anew from the state reached. One
 * timer ends the estimated movement, the other keeps two presses apart. CardLost drops the plan,
 * and the report after it is a new starting point.
 */
#include "DoorOpener.h"

#include "RelayRules.h"

#include <algorithm>

namespace {

// Three presses reach every state of a cycle of four.
constexpr int MostPresses = 3;

bool Moving(DoorOpener::Motion motion) {
    return motion == DoorOpener::Motion::Opening || motion == DoorOpener::Motion::Closing;
}

bool Done(DoorOpener::State state, DoorOpener::Action action) {
    using Motion = DoorOpener::Motion;
    switch (action) {
    case DoorOpener::Action::Open:
        return state.What == Motion::Opening || state.What == Motion::Open;
    case DoorOpener::Action::Close:
        return state.What == Motion::Closing || state.What == Motion::Closed;
    // A door at rest in whatever state counts as done, Unknown included; Refusal then finds the
    // reason to give.
    case DoorOpener::Action::Stop:
        return !Moving(state.What);
    }
    return false;
}

QString ActionWord(DoorOpener::Action action) {
    switch (action) {
    case DoorOpener::Action::Open:
        return QStringLiteral("OPEN");
    case DoorOpener::Action::Close:
        return QStringLiteral("CLOSE");
    case DoorOpener::Action::Stop:
        break;
    }
    return QStringLiteral("STOP");
}

} // namespace

// With Cycle, presses from closed give opening, stopped, closing, stopped, opening. ReverseClosing
// skips the stop while closing, and Reverse has no stop at all.
DoorOpener::State DoorOpener::AfterPress(State state, CoverConfig::Presses presses) {
    switch (state.What) {
    case Motion::Unknown:
        return state;
    case Motion::Closed:
        return {Motion::Opening};
    case Motion::Open:
        return {Motion::Closing};
    case Motion::Stopped:
        return {state.WasOpening ? Motion::Closing : Motion::Opening};
    case Motion::Opening:
        if (presses == CoverConfig::Presses::Reverse)
            return {Motion::Closing};
        return {Motion::Stopped, true};
    case Motion::Closing:
        if (presses == CoverConfig::Presses::Cycle)
            return {Motion::Stopped, false};
        return {Motion::Opening};
    }
    return state;
}

// Tries the presses out on its own copy of the state. CLOSE on a door stopped while closing takes
// 3 with Cycle: opening, stopped, closing. CLOSE on an opening door takes 2 there, but 1 with
// Reverse.
std::optional<int> DoorOpener::PressesFor(State state, Action action,
                                          CoverConfig::Presses presses) {
    for (int count = 0; count <= MostPresses; ++count) {
        if (Done(state, action))
            return count;
        state = AfterPress(state, presses);
    }
    return std::nullopt;
}

// The clock is kept by reference and used again in the destructor, so it must outlive this object.
DoorOpener::DoorOpener(const CoverConfig& config, RelayClock& clock, int timerKey,
                       std::function<void()> press, std::function<void()> changed, LogLine log)
    : FConfig(config), FClock(clock), FTravelTimer(timerKey), FGapTimer(timerKey + 1),
      FPress(std::move(press)), FChanged(std::move(changed)), FLog(std::move(log)) {}

DoorOpener::~DoorOpener() {
    // Both callbacks capture this, so neither may run once the object is gone.
    FClock.StopTimer(FTravelTimer);
    FClock.StopTimer(FGapTimer);
}

bool DoorOpener::InputSaysClosed(bool input) const {
    return HasInput() && input == (FConfig.Closed == CoverConfig::ClosedInput::On);
}

void DoorOpener::Log(const QString& text) const {
    if (FLog)
        FLog(QStringLiteral("cover %1: %2").arg(FConfig.Number).arg(text));
}

// A moving state needs FConfig.Travel, which callers check first. A reversal gets the full travel
// time too, wherever the door was.
void DoorOpener::SetState(State state) {
    FState = state;
    if (Moving(state.What))
        FClock.StartTimer(FTravelTimer, PulseSeconds(*FConfig.Travel) * 1000,
                          [this] { TravelEnded(); });
    else
        FClock.StopTimer(FTravelTimer);
    if (FChanged)
        FChanged();
}

QString DoorOpener::CommandWithoutTravel(Action action) {
    if (HasInput() && action != Action::Stop) {
        const bool closed = FInputClosed;
        // Input closed: CLOSE is refused and OPEN presses. Input not closed: OPEN is refused and
        // CLOSE presses, even if the door is part way.
        if (closed == (action == Action::Close))
            return QStringLiteral("cover %1 is %2 already: a press would move it the other way")
                .arg(FConfig.Number)
                .arg(closed ? QStringLiteral("closed") : QStringLiteral("open"));
    }
    FPress();
    return {};
}

QString DoorOpener::Refusal(Action action) const {
    const int number = FConfig.Number;
    switch (FState.What) {
    // Only STOP gets here in this state, as Command replaces Unknown before it plans an OPEN or
    // CLOSE.
    case Motion::Unknown:
        return QStringLiteral("cover %1 has not moved since the bridge started and has no closed "
                              "input: whether it moves is not known, and a press could start it")
            .arg(number);
    case Motion::Closed:
        if (action == Action::Close)
            return QStringLiteral("cover %1 is closed already: a press would open it").arg(number);
        break;
    case Motion::Open:
        if (action == Action::Open)
            return QStringLiteral("cover %1 is open already: a press would close it").arg(number);
        break;
    case Motion::Stopped:
    case Motion::Opening:
    case Motion::Closing:
        break;
    }
    if (action == Action::Stop && !Moving(FState.What))
        return QStringLiteral("cover %1 is not moving: a press would start it").arg(number);
    if (action == Action::Stop)
        return QStringLiteral("cover %1 cannot be stopped: its opener reverses on every press "
                              "(cover%1-press = reverse)")
            .arg(number);
    return {};
}

QString DoorOpener::Command(Action action) {
    if (!FConfig.Travel)
        return CommandWithoutTravel(action);
    // Presses under way: the new command takes their place once the card reported the last
    // one, so that the next is planned from what it did.
    if (FPressSent || FTarget) {
        // The latest command wins: a CLOSE during the presses for an OPEN replaces it, and the
        // next Step plans for CLOSE.
        FTarget = action;
        return {};
    }
    // Without a closed input the cycle's place is first learnt from a command: the first
    // press is taken to go where it asked, as a user who sees the door would make it.
    if (FState.What == Motion::Unknown && action != Action::Stop)
        FState = {Motion::Stopped, action == Action::Close};
    // From the assumed stop one press is enough: OPEN set WasOpening to false, from which
    // AfterPress gives opening.
    const std::optional<int> presses = PressesFor(FState, action, FConfig.Press);
    // Already on its way there: nothing to press, nothing to refuse.
    if (presses == 0 && Moving(FState.What))
        return {};
    if (!presses || *presses == 0)
        return Refusal(action);
    // Step does nothing without a target. It may also wait for a held relay or the gap, so an
    // empty answer means accepted, not yet pressed.
    FTarget = action;
    Step();
    return {};
}

void DoorOpener::Step() {
    // A press of another client still held: the next is planned once the card reports it over.
    if (!FTarget || FPressSent || FRelayOn)
        return;
    // Counted again before each press, since another client's press or the input may have changed
    // the state meanwhile.
    const std::optional<int> presses = PressesFor(FState, *FTarget, FConfig.Press);
    if (!presses || *presses == 0) {
        if (!presses)
            Log(QStringLiteral("%1 presses nothing: %2")
                    .arg(ActionWord(*FTarget), Refusal(*FTarget)));
        // Without this, later commands would only replace the target and wait for a press that is
        // not coming.
        FTarget.reset();
        return;
    }
    // Released at 10000 and now 10300: the timer runs for the remaining 700 ms, then Step checks
    // everything again.
    const int64_t now = FClock.NowMs();
    if (FReleasedMs && now < *FReleasedMs + PressGapMs) {
        FClock.StartTimer(FGapTimer, static_cast<int>(*FReleasedMs + PressGapMs - now),
                          [this] { Step(); });
        return;
    }
    // Set before the call, so that a report or command arriving from within it finds the press
    // under way.
    FPressSent = true;
    FPress();
}

void DoorOpener::Reported(bool relayOn, bool input) {
    const bool closed = InputSaysClosed(input);
    if (!FReportSeen) {
        // A relay on now was pressed before: its press is not counted, its end is awaited.
        FReportSeen = true;
        FRelayOn = relayOn;
        FInputClosed = closed;
        if (FConfig.Travel && HasInput())
            SetState({closed ? Motion::Closed : Motion::Open});
        else if (FChanged)
            FChanged();
        return;
    }
    // Frames repeat the same values, so only a change counts as a press or its end.
    if (relayOn != FRelayOn) {
        // Updated before PressEnded, whose Step would otherwise still see the relay held and send
        // nothing.
        FRelayOn = relayOn;
        if (relayOn)
            Pressed();
        else
            PressEnded();
    }
    // Comes after the relay: if one frame brings both the press and the door leaving its closed
    // end, the state is Opening by now and is not started a second time.
    if (closed != FInputClosed) {
        FInputClosed = closed;
        InputChanged(closed);
    }
}

void DoorOpener::Pressed() {
    if (FConfig.Travel)
        SetState(AfterPress(FState, FConfig.Press));
}

void DoorOpener::PressEnded() {
    FReleasedMs = FClock.NowMs();
    // Cleared before Step, which returns while a press is pending.
    FPressSent = false;
    Step();
}

void DoorOpener::InputChanged(bool closed) {
    if (!FConfig.Travel) {
        if (FChanged)
            FChanged();
        return;
    }
    if (closed)
        SetState({Motion::Closed});
    // Left the closed end with no press seen: the opener's own button or remote started it.
    else if (FState.What == Motion::Closed)
        SetState({Motion::Opening});
    else if (FChanged)
        FChanged();
}

void DoorOpener::TravelEnded() {
    if (FState.What == Motion::Closing && HasInput() && !FInputClosed)
        Log(QStringLiteral("closing for its travel time ended without the input saying closed "
                           "(stopped or reversed by the opener?)"));
    // Without an input, closing for the whole travel time is taken as closed. With one, the input
    // decides, and a door that did not arrive counts as open.
    const bool closed = FState.What == Motion::Closing && (!HasInput() || FInputClosed);
    SetState({closed ? Motion::Closed : Motion::Open});
}

// Presses made while the card is away go unseen, so without an input the place in the cycle is
// lost. With one, the old state stays until the next report, and StateText is empty until then.
void DoorOpener::CardLost() {
    FClock.StopTimer(FTravelTimer);
    FClock.StopTimer(FGapTimer);
    FReportSeen = false;
    FPressSent = false;
    FTarget.reset();
    FReleasedMs.reset();
    if (!HasInput())
        FState = {};
}

QByteArray DoorOpener::StateText() const {
    if (!FReportSeen || !HasInput())
        return {};
    // Without a travel time the state stays Unknown, so the input alone gives the answer.
    switch (FState.What) {
    case Motion::Opening:
        return QByteArrayLiteral("opening");
    case Motion::Closing:
        return QByteArrayLiteral("closing");
    case Motion::Unknown:
    case Motion::Closed:
    case Motion::Open:
    case Motion::Stopped:
        break;
    }
    // At rest the input tells. A door stopped part way is open: Home Assistant, given
    // "stopped" without a position, would show closed a door that was closing.
    return FInputClosed ? QByteArrayLiteral("closed") : QByteArrayLiteral("open");
}

/*
 * Keeps one slot per timer and moves the time in Fire and Advance. StartTimer fills a slot,
 * replacing what was pending there, and Fire empties it; an empty Action means nothing is pending.
 */
#include "ManualClock.h"

#include <algorithm>
#include <optional>

void ManualClock::StartTimer(SessionTimer timer, int delayMs, std::function<void()> action) {
    if (timer == SessionTimer::Retry)
        Delays.push_back(delayMs);
    ++Starts[static_cast<size_t>(timer)];
    Slot& slot = SlotOf(timer);
    slot.Action = std::move(action);
    slot.DueMs = Now + delayMs;
    slot.DelayMs = delayMs;
}

void ManualClock::StopTimer(SessionTimer timer) {
    SlotOf(timer).Action = nullptr;
}

bool ManualClock::Pending(SessionTimer timer) const {
    return static_cast<bool>(SlotOf(timer).Action);
}

int ManualClock::Delay(SessionTimer timer) const {
    return SlotOf(timer).DelayMs;
}

int64_t ManualClock::DueMs(SessionTimer timer) const {
    return SlotOf(timer).DueMs;
}

void ManualClock::Fire(SessionTimer timer) {
    Slot& slot = SlotOf(timer);
    // The slot is emptied before the action runs, so that the action can start the same timer
    // again.
    std::function<void()> action = std::move(slot.Action);
    slot.Action = nullptr;
    Now = std::max(Now, slot.DueMs);
    if (action)
        action();
}

int ManualClock::Advance(int64_t milliseconds) {
    const int64_t end = Now + milliseconds;
    int ran = 0;
    // Looks afresh after each action, which may have started timers: from 1000, Advance(500) runs
    // a 200 ms timer that restarts itself at 1200 and 1400, leaves 1600 pending and returns 2.
    for (;;) {
        std::optional<SessionTimer> next;
        for (SessionTimer timer :
             {SessionTimer::Retry, SessionTimer::Greeting, SessionTimer::Liveness}) {
            if (Pending(timer) && SlotOf(timer).DueMs <= end &&
                (!next || SlotOf(timer).DueMs < SlotOf(*next).DueMs))
                next = timer;
        }
        if (!next)
            break;
        Fire(*next);
        ++ran;
    }
    Now = end;
    return ran;
}

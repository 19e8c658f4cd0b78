/*
 * Starting keeps a single action, replacing any earlier one; firing moves time on by its delay,
 * then runs it.
 */
#include "ManualClock.h"

void ManualClock::StartTimer(int delayMs, std::function<void()> action) {
    Delays.push_back(delayMs);
    FPendingDelay = delayMs;
    FPending = std::move(action);
}

void ManualClock::Fire() {
    std::function<void()> action = std::move(FPending);
    FPending = nullptr;
    Now += FPendingDelay;
    if (action)
        action();
}

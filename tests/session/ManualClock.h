#pragma once

#include "CardSession.h"

#include <functional>
#include <vector>

// A session clock that the test moves: it records every delay asked for and runs the pending
// action only when told to, so reconnection is tested without waiting.
class ManualClock : public SessionClock {
public:
    int64_t NowMs() const override { return Now; }
    void StartTimer(int delayMs, std::function<void()> action) override;
    void StopTimer() override { FPending = nullptr; }
    double Random() override { return Jitter; }

    bool Pending() const { return static_cast<bool>(FPending); }
    // Moves the clock to the pending action's time and runs it.
    void Fire();

    int64_t Now = 1000;
    double Jitter = 0.0;
    std::vector<int> Delays;

private:
    std::function<void()> FPending;
    int FPendingDelay = 0;
};

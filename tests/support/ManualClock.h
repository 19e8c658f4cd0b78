#pragma once

#include "CardSession.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// A session clock that the test moves: it records every delay asked for and runs a pending
// action only when told to, so reconnection, greeting waits and liveness are tested without
// waiting. Each of the session's timers has a slot of its own.
class ManualClock : public SessionClock {
public:
    int64_t NowMs() const override { return Now; }
    void StartTimer(SessionTimer timer, int delayMs, std::function<void()> action) override;
    void StopTimer(SessionTimer timer) override;
    double Random() override { return Jitter; }

    // The retry timer, the one the reconnection tests move.
    bool Pending() const { return Pending(SessionTimer::Retry); }
    void Fire() { Fire(SessionTimer::Retry); }

    bool Pending(SessionTimer timer) const override;
    // The delay the timer was last started with.
    int Delay(SessionTimer timer) const;
    // When the pending action of the timer is due.
    int64_t DueMs(SessionTimer timer) const;
    // Moves the clock to the timer's due time (if that is later) and runs its action.
    void Fire(SessionTimer timer);
    // Moves the clock on by milliseconds, running every action that falls due on the way in
    // the order of their times. Returns how many ran.
    int Advance(int64_t milliseconds);

    int64_t Now = 1000;
    double Jitter = 0.0;
    // The retry delays asked for, in order.
    std::vector<int> Delays;
    // How often each timer was started.
    std::array<int, 3> Starts{};

private:
    struct Slot {
        std::function<void()> Action;
        int64_t DueMs = 0;
        int DelayMs = 0;
    };
    Slot& SlotOf(SessionTimer timer) { return FSlots[static_cast<size_t>(timer)]; }
    const Slot& SlotOf(SessionTimer timer) const { return FSlots[static_cast<size_t>(timer)]; }

    std::array<Slot, 3> FSlots;
};

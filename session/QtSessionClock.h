#pragma once

#include "SessionClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>

// The session's clock in a program: precise QTimers on the event loop and the monotonic clock.
// The liveness wait is started anew for every frame to and from the card; a timer that would
// fire no later than the new time is left running and only its due time moves, so a busy card
// costs no timer registration per frame. A timer that fires before its due time sets itself
// again for the rest.
class QtSessionClock : public SessionClock {
public:
    QtSessionClock();

    int64_t NowMs() const override { return FElapsed.elapsed(); }
    void StartTimer(SessionTimer timer, int delayMs, std::function<void()> action) override;
    void StopTimer(SessionTimer timer) override;
    bool Pending(SessionTimer timer) const override;
    double Random() override;

private:
    struct Slot {
        QTimer Timer;
        std::function<void()> Action;
        int64_t DueMs = 0;
        int64_t FiresAtMs = 0;
    };
    void Fire(Slot& slot);
    Slot& SlotOf(SessionTimer timer) { return FSlots[static_cast<size_t>(timer)]; }
    const Slot& SlotOf(SessionTimer timer) const { return FSlots[static_cast<size_t>(timer)]; }

    QElapsedTimer FElapsed;
    std::array<Slot, 3> FSlots;
};

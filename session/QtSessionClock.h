#pragma once

#include "SessionClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>

// The session's clock in a program: precise QTimers on the event loop and the monotonic clock.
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
    };
    Slot& SlotOf(SessionTimer timer) { return FSlots[static_cast<size_t>(timer)]; }
    const Slot& SlotOf(SessionTimer timer) const { return FSlots[static_cast<size_t>(timer)]; }

    QElapsedTimer FElapsed;
    std::array<Slot, 3> FSlots;
};

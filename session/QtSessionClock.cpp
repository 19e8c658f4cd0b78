/*
 * Each SessionTimer has a slot that pairs a single-shot QTimer with an action and its due time.
 * StartTimer fills the slot, Fire takes the action out and runs it once the due time is reached,
 * and StopTimer empties it. A slot without an action is what Pending reports as not pending.
 */
#include "QtSessionClock.h"

#include "ExceptionHandler.h"

#include <QObject>
#include <QRandomGenerator>

#include <algorithm>

QtSessionClock::QtSessionClock() {
    FElapsed.start();
    for (Slot& slot : FSlots) {
        slot.Timer.setSingleShot(true);
        // Precise: a coarse timer may fire up to 5 % early, and these are deadlines.
        slot.Timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&slot.Timer, &QTimer::timeout, [this, &slot] { Fire(slot); });
    }
}

void QtSessionClock::Fire(Slot& slot) {
    const int64_t now = NowMs();
    if (now < slot.DueMs) {
        slot.FiresAtMs = slot.DueMs;
        slot.Timer.start(static_cast<int>(slot.DueMs - now));
        return;
    }
    // The action may start the timer again; take it out first.
    const std::function<void()> action = std::move(slot.Action);
    slot.Action = nullptr;
    if (action)
        platform::Guarded(action);
}

void QtSessionClock::StartTimer(SessionTimer timer, int delayMs, std::function<void()> action) {
    Slot& slot = SlotOf(timer);
    slot.Action = std::move(action);
    slot.DueMs = NowMs() + std::max(0, delayMs);
    // With the QTimer set to fire at 5000, a new due time of 8000 leaves it running, and Fire then
    // starts it for the 3000 ms left; a due time of 4000 restarts it.
    if (slot.Timer.isActive() && slot.FiresAtMs <= slot.DueMs)
        return;
    slot.FiresAtMs = slot.DueMs;
    slot.Timer.start(std::max(0, delayMs));
}

void QtSessionClock::StopTimer(SessionTimer timer) {
    Slot& slot = SlotOf(timer);
    slot.Timer.stop();
    slot.Action = nullptr;
}

bool QtSessionClock::Pending(SessionTimer timer) const {
    return static_cast<bool>(SlotOf(timer).Action);
}

double QtSessionClock::Random() {
    return QRandomGenerator::global()->generateDouble();
}

#include "RelayClock.h"

#include "ExceptionHandler.h"

#include <QDateTime>
#include <QTimer>

QtRelayClock::QtRelayClock() {
    FElapsed.start();
}

QtRelayClock::~QtRelayClock() = default;

int64_t QtRelayClock::NowMs() const {
    return FElapsed.elapsed();
}

int64_t QtRelayClock::WallMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

void QtRelayClock::StartTimer(int key, int delayMs, std::function<void()> action) {
    std::unique_ptr<QTimer>& timer = FTimers[key];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    // The action may start its own timer again: the timer stays, only its action changes (Qt
    // keeps a slot alive while it runs).
    timer->disconnect();
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                     [action = std::move(action)] { platform::Guarded(action); });
    timer->start(delayMs);
}

void QtRelayClock::StopTimer(int key) {
    if (const auto found = FTimers.find(key); found != FTimers.end() && found->second)
        found->second->stop();
}

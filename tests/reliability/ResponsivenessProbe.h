#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// Measures how late the event loop turns while something else keeps it busy: a precise timer
// ticks every interval, and each tick's lateness is the time since the previous tick beyond
// one interval. A stall delays the next tick by the stall's length, whenever in the interval
// it starts; a stall still going on when the probe is read counts up to that moment.
class ResponsivenessProbe {
public:
    explicit ResponsivenessProbe(int intervalMs = 20) {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(intervalMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FWorstMs = std::max(FWorstMs, LatenessMs());
            FLastTickMs = FClock.elapsed();
        });
        FClock.start();
        FTimer.start();
    }

    qint64 WorstMs() const { return std::max(FWorstMs, LatenessMs()); }

private:
    qint64 LatenessMs() const { return FClock.elapsed() - FLastTickMs - FTimer.interval(); }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastTickMs = 0;
    qint64 FWorstMs = 0;
};

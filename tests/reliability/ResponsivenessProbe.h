#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

// Measures how late the event loop turns while something else keeps it busy: a precise timer
// ticks every interval, and each tick's lateness is the time since the previous tick beyond
// one interval. A stall delays the next tick by the stall's length, whenever in the interval
// it starts; a stall still going on when the probe is read counts up to that moment.
//
// Time the thread spent waiting for a processor is left out: on a loaded machine the system
// may keep a ready thread waiting, which says nothing of the loop. Working or blocked inside a
// handler counts in full.
class ResponsivenessProbe {
public:
    explicit ResponsivenessProbe(int intervalMs = 20) {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(intervalMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FWorstMs = std::max(FWorstMs, LatenessMs());
            FLastTickMs = FClock.elapsed();
            FWaitedAtLastTickMs = WaitedForProcessorMs();
        });
        FClock.start();
        FWaitedAtLastTickMs = WaitedForProcessorMs();
        FTimer.start();
    }

    qint64 WorstMs() const { return std::max(FWorstMs, LatenessMs()); }

    // How long this thread has waited for a processor so far, from the scheduler's statistics
    // (the second of their three numbers, in nanoseconds); 0 where the system keeps none.
    static qint64 WaitedForProcessorMs() {
        QFile statistics(QStringLiteral("/proc/thread-self/schedstat"));
        if (!statistics.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statistics.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
    }

private:
    qint64 LatenessMs() const {
        const qint64 waited = WaitedForProcessorMs() - FWaitedAtLastTickMs;
        return FClock.elapsed() - FLastTickMs - FTimer.interval() - waited;
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastTickMs = 0;
    qint64 FWaitedAtLastTickMs = 0;
    qint64 FWorstMs = 0;
};

#pragma once

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QHash>

#include <cstdint>
#include <set>
#include <utility>

// An event dispatcher for a program with many sockets (the MQTT bridge with a thousand cards):
// the kernel keeps the set of watched descriptors (epoll), so a pass of the event loop costs
// what happened in it, not how many sockets are open, and the timers wait ordered by their due
// time. Qt's own dispatchers hand every watched descriptor to poll() and look at each of them
// again afterwards, on every pass: with a thousand sockets that was most of the bridge's work.
//
// Install it before the application object: QCoreApplication::setEventDispatcher(new
// EpollEventDispatcher). It behaves as Qt's Unix dispatcher does: posted events first, then
// the wait, then the socket notifiers (a readable descriptor, its hang-up and its error wake
// the read notifier), then the timers that are due, each at most once per pass and never
// inside its own handler. Every timer is kept to the millisecond, whatever its type.
class EpollEventDispatcher : public QAbstractEventDispatcher {
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;
    EpollEventDispatcher(const EpollEventDispatcher&) = delete;
    EpollEventDispatcher& operator=(const EpollEventDispatcher&) = delete;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    // The notifiers of one descriptor and what epoll watches it for.
    struct Watch {
        QSocketNotifier* Read = nullptr;
        QSocketNotifier* Write = nullptr;
        QSocketNotifier* Exception = nullptr;
        // Tells this registration of the descriptor from an earlier one of the same number.
        uint32_t Serial = 0;
        uint32_t Events = 0;
        // A descriptor epoll cannot watch (a regular file): always ready, as poll() says.
        bool AlwaysReady = false;
    };
    struct Timer {
        QObject* Object = nullptr;
        qint64 IntervalMs = 0;
        Qt::TimerType Type = Qt::CoarseTimer;
        int64_t DueNs = 0;
        // Its event is being handled: a nested loop does not send it again.
        bool Firing = false;
    };

    void UpdateWatch(int descriptor, Watch& watch);
    int ActivateNotifiers(const void* events, int count);
    int ActivateAlwaysReady();
    int ActivateTimers();
    void DrainWakeUp();
    // Waits at most timeoutNs (negative: without limit) on the given epoll descriptor.
    int Wait(int epoll, int64_t timeoutNs, void* events, int capacity);

    int FEpoll = -1;
    // Only the wake-up, for a pass that leaves the socket notifiers out.
    int FWakeEpoll = -1;
    int FWakeUpEvent = -1;
    QAtomicInt FWakeUps;
    QAtomicInt FInterrupted;
    uint32_t FNextSerial = 1;
    int FAlwaysReady = 0;
    QHash<int, Watch> FWatches;
    QHash<int, Timer> FTimers;
    // (due time, timer id), earliest first.
    std::set<std::pair<int64_t, int>> FDue;
};

/*
 * Runs Qt's event loop on epoll. Each processEvents pass sends posted events, waits for a
 * descriptor, a wake-up or the earliest timer, then delivers to notifiers and timers. FWatches
 * mirrors what the kernel watches, and FDue holds one entry of due time and id for each timer in
 * FTimers, so the two must change together. Handlers may alter these tables while a pass runs, so
 * entries are looked up again around each delivery.
 */
#include "EventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The epoll data of the wake-up descriptor; a watch's is its serial and descriptor.
constexpr uint64_t WakeUpData = UINT64_MAX;
// The most events one wait returns. Descriptors beyond that stay ready and are reported by a later
// wait.
constexpr int EventCapacity = 256;
// epoll_pwait2 (nanoseconds) where the kernel has it, else epoll_wait (milliseconds).
bool PreciseWaitMissing = false;

// The monotonic clock, so setting the system time neither fires nor delays timers.
int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

uint64_t WatchData(int descriptor, uint32_t serial) {
    // Serial 2 and descriptor 7 give 0x0000000200000007. A valid descriptor is not negative, so
    // its low half is never all ones and cannot match WakeUpData.
    return (uint64_t{serial} << 32) | static_cast<uint32_t>(descriptor);
}

[[noreturn]] void ThrowSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWakeEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWakeUpEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FEpoll < 0 || FWakeEpoll < 0 || FWakeUpEvent < 0)
        ThrowSystemError("cannot set up the event loop");
    // The wake-up event is in both sets, so wakeUp also ends a wait that leaves out the socket
    // notifiers and uses FWakeEpoll.
    for (const int epoll : {FEpoll, FWakeEpoll}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = WakeUpData;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, FWakeUpEvent, &event) != 0)
            ThrowSystemError("cannot set up the event loop");
    }
}

EpollEventDispatcher::~EpollEventDispatcher() {
    close(FWakeUpEvent);
    close(FWakeEpoll);
    close(FEpoll);
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int descriptor = static_cast<int>(notifier->socket());
    Watch& watch = FWatches[descriptor];
    // Serial 0 marks an entry just created, so the counter skips 0 when it wraps. The serial tells
    // this registration from an earlier one of the same descriptor number, whose events may still
    // be waiting in the current pass.
    if (watch.Serial == 0) {
        if (FNextSerial == 0)
            ++FNextSerial;
        watch.Serial = FNextSerial++;
    }
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        watch.Read = notifier;
        break;
    case QSocketNotifier::Write:
        watch.Write = notifier;
        break;
    case QSocketNotifier::Exception:
        watch.Exception = notifier;
        break;
    }
    UpdateWatch(descriptor, watch);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const int descriptor = static_cast<int>(notifier->socket());
    const auto found = FWatches.find(descriptor);
    if (found == FWatches.end())
        return;
    Watch& watch = *found;
    // Only a slot that holds this very notifier is cleared; one that has since been given to
    // another notifier stays.
    for (QSocketNotifier** slot : {&watch.Read, &watch.Write, &watch.Exception}) {
        if (*slot == notifier)
            *slot = nullptr;
    }
    if (watch.Read || watch.Write || watch.Exception) {
        UpdateWatch(descriptor, watch);
        return;
    }
    // Such a descriptor never got into the epoll set, so only the count has to go down.
    if (watch.AlwaysReady)
        --FAlwaysReady;
    else
        // The descriptor may be closed already, which took it out of the set.
        epoll_ctl(FEpoll, EPOLL_CTL_DEL, descriptor, nullptr);
    FWatches.erase(found);
}

void EpollEventDispatcher::UpdateWatch(int descriptor, Watch& watch) {
    if (watch.AlwaysReady)
        return;
    // epoll holds a descriptor once, so its notifiers share one entry with their events combined.
    const uint32_t events = (watch.Read ? uint32_t{EPOLLIN} : 0U) |
                            (watch.Write ? uint32_t{EPOLLOUT} : 0U) |
                            (watch.Exception ? uint32_t{EPOLLPRI} : 0U);
    epoll_event event{};
    event.events = events;
    event.data.u64 = WatchData(descriptor, watch.Serial);
    // Events stays 0 until epoll has accepted the descriptor, and so decides between adding and
    // modifying.
    const bool added = watch.Events != 0;
    if (epoll_ctl(FEpoll, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &event) != 0) {
        // A descriptor closed and its number given out again keeps no place in the set; one
        // that an earlier registration left there is taken over.
        const int error = errno;
        if (error == ENOENT || error == EEXIST) {
            if (epoll_ctl(FEpoll, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, descriptor, &event) == 0) {
                watch.Events = events;
                return;
            }
        }
        // epoll refuses regular files with EPERM, though poll() calls them ready at any time. They
        // are marked here, and each pass that includes notifiers activates them without waiting.
        // errno comes from the second attempt if there was one.
        if (errno == EPERM) {
            watch.AlwaysReady = true;
            ++FAlwaysReady;
            return;
        }
        // Closed already, its notifier on the way out (a client closing its socket from inside
        // a handler): poll() would not report it before the notifier is gone either.
        if (errno == EBADF)
            return;
        qWarning("EpollEventDispatcher: cannot watch descriptor %d: %s", descriptor,
                 std::generic_category().message(errno).c_str());
        return;
    }
    watch.Events = events;
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                         QObject* object) {
    // Without this, reusing an id would leave the old timer's entry behind in FDue.
    unregisterTimer(timerId);
    Timer timer;
    timer.Object = object;
    timer.IntervalMs = std::max<qint64>(interval, 0);
    timer.Type = timerType;
    // 250 ms becomes 250,000,000 ns. The timer type is kept for registeredTimers but does not
    // shift the due time.
    timer.DueNs = NowNs() + timer.IntervalMs * 1000000;
    FTimers.insert(timerId, timer);
    FDue.emplace(timer.DueNs, timerId);
}

bool EpollEventDispatcher::unregisterTimer(int timerId) {
    const auto found = FTimers.find(timerId);
    if (found == FTimers.end())
        return false;
    // The entry is found by its exact pair, so DueNs may change only while the timer has no entry
    // in FDue.
    FDue.erase({found->DueNs, timerId});
    FTimers.erase(found);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object) {
    bool any = false;
    for (auto timer = FTimers.begin(); timer != FTimers.end();) {
        if (timer->Object == object) {
            FDue.erase({timer->DueNs, timer.key()});
            // erase returns the next timer, so the loop steps forward itself only in the other
            // branch.
            timer = FTimers.erase(timer);
            any = true;
        } else {
            ++timer;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo>
EpollEventDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> timers;
    for (auto timer = FTimers.cbegin(); timer != FTimers.cend(); ++timer) {
        if (timer->Object == object)
            timers.append({timer.key(), static_cast<int>(timer->IntervalMs), timer->Type});
    }
    return timers;
}

int EpollEventDispatcher::remainingTime(int timerId) {
    const auto found = FTimers.constFind(timerId);
    if (found == FTimers.cend())
        return -1;
    const int64_t left = found->DueNs - NowNs();
    // Rounded up, so 0 means due: 1 ns left gives 1 ms, 1,500,000 ns give 2 ms.
    return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

// May be called from other threads, hence the atomic counter: only the call that raises it from 0
// writes to the eventfd.
void EpollEventDispatcher::wakeUp() {
    // One write until the loop has seen it, however many events are posted meanwhile.
    if (FWakeUps.fetchAndAddAcquire(1) == 0)
        eventfd_write(FWakeUpEvent, 1);
}

void EpollEventDispatcher::interrupt() {
    // The flag is set before the wake-up. An interrupt that comes after processEvents has last
    // tested the flag still ends the wait through the eventfd.
    FInterrupted.storeRelaxed(1);
    wakeUp();
}

void EpollEventDispatcher::DrainWakeUp() {
    eventfd_t count = 0;
    // Emptied before the counter is reset. The other way round, a wakeUp in between would have its
    // write read away while the counter stayed at 1, and later calls would write nothing to end a
    // wait.
    eventfd_read(FWakeUpEvent, &count);
    FWakeUps.storeRelease(0);
}

// A negative timeout waits without limit and zero only polls.
int EpollEventDispatcher::Wait(int epoll, int64_t timeoutNs, void* events, int capacity) {
    auto* ready = static_cast<epoll_event*>(events);
    int count = -1;
    if (!PreciseWaitMissing) {
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
        timeout.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
        count = epoll_pwait2(epoll, ready, capacity, timeoutNs < 0 ? nullptr : &timeout, nullptr);
        // On ENOSYS the same call falls through to epoll_wait, and later calls go there directly.
        if (count < 0 && errno == ENOSYS)
            PreciseWaitMissing = true;
    }
    if (PreciseWaitMissing) {
        // Rounded up: a timer is never found not yet due when the wait ends.
        const int64_t timeoutMs = timeoutNs < 0 ? -1 : (timeoutNs + 999999) / 1000000;
        // 1,500,000 ns wait for 2 ms here; a timeout too long for an int is cut to INT_MAX.
        count = epoll_wait(epoll, ready, capacity,
                           static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
    }
    // An interrupted or failed wait counts as no events, so the caller reads nothing from the
    // array.
    return std::max(count, 0);
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Cleared before any handler runs: an interrupt from a slot of awake or from a posted event
    // counts for this pass, an earlier one does not.
    FInterrupted.storeRelaxed(0);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    const bool mayWait =
        flags.testFlag(QEventLoop::WaitForMoreEvents) && !FInterrupted.loadRelaxed();
    if (mayWait)
        emit aboutToBlock();
    // Tested again because a slot of aboutToBlock may have interrupted.
    if (FInterrupted.loadRelaxed())
        return false;

    // 0 polls, -1 waits without limit. A timer due in 3 ms gives 3,000,000; one overdue would come
    // out negative and wait forever, so it is raised to 0. A descriptor that is always ready also
    // keeps the wait at 0.
    int64_t timeoutNs = 0;
    if (mayWait && !(includeNotifiers && FAlwaysReady > 0)) {
        timeoutNs = -1;
        if (includeTimers && !FDue.empty())
            timeoutNs = std::max<int64_t>(FDue.begin()->first - NowNs(), 0);
    }
    epoll_event events[EventCapacity];
    const int count =
        Wait(includeNotifiers ? FEpoll : FWakeEpoll, timeoutNs, events, EventCapacity);
    int handled = 0;
    // Wake-ups are drained before any notifier or timer handler runs, so a wakeUp from a handler
    // writes again and ends the next wait.
    for (int index = 0; index < count; ++index) {
        if (events[index].data.u64 == WakeUpData)
            DrainWakeUp();
    }
    if (includeNotifiers) {
        handled += ActivateNotifiers(events, count);
        if (FAlwaysReady > 0)
            handled += ActivateAlwaysReady();
    }
    if (includeTimers)
        handled += ActivateTimers();
    return handled > 0;
}

int EpollEventDispatcher::ActivateNotifiers(const void* readyEvents, int count) {
    const auto* events = static_cast<const epoll_event*>(readyEvents);
    int activated = 0;
    // A notifier handled earlier in this pass may have removed, replaced or deleted any other:
    // each is looked up again, and only for the registration the kernel reported.
    const auto send = [&](uint64_t data, QSocketNotifier* Watch::*slot) {
        const int descriptor = static_cast<int>(static_cast<uint32_t>(data));
        const auto found = FWatches.constFind(descriptor);
        if (found == FWatches.cend() || found->Serial != static_cast<uint32_t>(data >> 32))
            return;
        QSocketNotifier* notifier = (*found).*slot;
        if (!notifier)
            return;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++activated;
    };
    for (int index = 0; index < count; ++index) {
        const uint64_t data = events[index].data.u64;
        if (data == WakeUpData)
            continue;
        const uint32_t happened = events[index].events;
        // epoll reports hang-ups and errors without being asked; they go to the Read notifier,
        // whose handler meets them when it reads.
        if (happened & (EPOLLIN | EPOLLHUP | EPOLLERR))
            send(data, &Watch::Read);
        if (happened & EPOLLOUT)
            send(data, &Watch::Write);
        if (happened & EPOLLPRI)
            send(data, &Watch::Exception);
    }
    return activated;
}

int EpollEventDispatcher::ActivateAlwaysReady() {
    std::vector<uint64_t> ready;
    // Collected first, since the handlers may change FWatches. Each entry is then presented as
    // readable and writable, and ActivateNotifiers passes over the slot that has no notifier.
    for (auto watch = FWatches.cbegin(); watch != FWatches.cend(); ++watch) {
        if (watch->AlwaysReady)
            ready.push_back(WatchData(watch.key(), watch->Serial));
    }
    std::vector<epoll_event> events(ready.size());
    for (size_t index = 0; index < ready.size(); ++index) {
        events[index].data.u64 = ready[index];
        events[index].events = EPOLLIN | EPOLLOUT;
    }
    return ActivateNotifiers(events.data(), static_cast<int>(events.size()));
}

int EpollEventDispatcher::ActivateTimers() {
    if (FDue.empty())
        return 0;
    // One time for the whole pass, so timers that fall due while handlers run wait for the next
    // pass.
    const int64_t now = NowNs();
    // The timers due now, each sent once in this pass even when its next time is due at once
    // (an interval of zero, or a handler slower than the interval).
    std::vector<int> due;
    for (auto entry = FDue.begin(); entry != FDue.end() && entry->first <= now; ++entry)
        due.push_back(entry->second);
    int activated = 0;
    for (const int timerId : due) {
        auto found = FTimers.find(timerId);
        // An earlier handler in this pass may have stopped this timer or started it again for
        // later.
        if (found == FTimers.end() || found->DueNs > now)
            continue;
        // The next time from the time it was due, so that a repeating timer keeps its rhythm;
        // one that fell behind starts again from now.
        FDue.erase({found->DueNs, timerId});
        // With an interval of 100 ms, a timer due at 1000 and handled at 1030 is next due at 1100.
        // Handled at 1250, it would be due at 1100 again, already past, so it moves to 1350.
        found->DueNs += found->IntervalMs * 1000000;
        if (found->DueNs < now)
            found->DueNs = now + found->IntervalMs * 1000000;
        FDue.emplace(found->DueNs, timerId);
        // Its handler is still running and has entered the event loop again. The timer is
        // rescheduled but not sent into itself.
        if (found->Firing)
            continue;
        found->Firing = true;
        QObject* object = found->Object;
        // Timers with a zero interval are sent but not counted, so a pass with nothing else to do
        // still returns false from processEvents.
        if (found->IntervalMs > 0)
            ++activated;
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(object, &event);
        // The handler may have stopped the timer, and its id may be another timer's now.
        found = FTimers.find(timerId);
        if (found != FTimers.end() && found->Object == object)
            found->Firing = false;
    }
    return activated;
}

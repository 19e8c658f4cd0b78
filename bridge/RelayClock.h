#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

// What the relay rules wait with (the interlock's pause for a motor to stop, a cover's run to a
// position). The real one is a set of QTimers and the monotonic clock; tests put in one they
// move, so no test sleeps to prove a rule about time.
class RelayClock {
public:
    virtual ~RelayClock() = default;
    // Milliseconds on a monotonic clock.
    virtual int64_t NowMs() const = 0;
    // Milliseconds since 1970 (UTC), for what outlives the process; a test's clock may keep
    // both on one count.
    virtual int64_t WallMs() const { return NowMs(); }
    // Calls action once after delayMs, replacing any call of the same key still pending.
    virtual void StartTimer(int key, int delayMs, std::function<void()> action) = 0;
    virtual void StopTimer(int key) = 0;
};

class QtRelayClock : public RelayClock {
public:
    QtRelayClock();
    ~QtRelayClock() override;

    int64_t NowMs() const override;
    int64_t WallMs() const override;
    void StartTimer(int key, int delayMs, std::function<void()> action) override;
    void StopTimer(int key) override;

private:
    QElapsedTimer FElapsed;
    std::map<int, std::unique_ptr<QTimer>> FTimers;
};

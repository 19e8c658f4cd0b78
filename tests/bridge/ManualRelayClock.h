#pragma once

#include "RelayClock.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

// A RelayClock the test moves: timers run when Advance passes their time, in the order of it.
class ManualRelayClock : public RelayClock {
public:
    int64_t NowMs() const override { return Now; }
    void StartTimer(int key, int delayMs, std::function<void()> action) override {
        FTimers[key] = {Now + delayMs, std::move(action)};
    }
    void StopTimer(int key) override { FTimers.erase(key); }

    // Moves on, running what falls due in the order of its time.
    void Advance(int64_t milliseconds) {
        const int64_t end = Now + milliseconds;
        for (;;) {
            auto next = FTimers.end();
            for (auto timer = FTimers.begin(); timer != FTimers.end(); ++timer) {
                if (timer->second.first <= end &&
                    (next == FTimers.end() || timer->second.first < next->second.first))
                    next = timer;
            }
            if (next == FTimers.end())
                break;
            Now = std::max(Now, next->second.first);
            std::function<void()> action = std::move(next->second.second);
            FTimers.erase(next);
            action();
        }
        Now = end;
    }

    int64_t Now = 5000;

private:
    std::map<int, std::pair<int64_t, std::function<void()>>> FTimers;
};

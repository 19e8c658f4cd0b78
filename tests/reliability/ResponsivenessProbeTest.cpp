#include "ResponsivenessProbe.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <time.h>

namespace {

// The probe must see a stall wherever it falls between two ticks: one that only measured how
// long a call posted at a tick waits would see nothing when the stall starts between ticks.
TEST(ResponsivenessProbe, ReportsAStallWhereverItStarts) {
    constexpr int StallMs = 300;
    for (int startMs : {0, 3, 7, 10, 13, 17, 19, 45}) {
        SCOPED_TRACE(startMs);
        ResponsivenessProbe probe;
        QTest::qWait(startMs);
        // The loop does nothing else meanwhile, as under a handler that never returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(StallMs));
        QTest::qWait(30);
        EXPECT_GE(probe.WorstMs(), StallMs - 25);
    }
}

// A handler at work counts in full, however much of its time a loaded machine kept it waiting
// for a processor: it works until it has had 300 ms of one.
TEST(ResponsivenessProbe, ReportsAStallAtWork) {
    constexpr qint64 WorkMs = 300;
    const auto workedMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    };
    ResponsivenessProbe probe;
    QTest::qWait(30);
    const qint64 workedBefore = workedMs();
    while (workedMs() - workedBefore < WorkMs) {
    }
    QTest::qWait(30);
    EXPECT_GE(probe.WorstMs(), WorkMs - 25);
}

TEST(ResponsivenessProbe, CountsAStallThatIsStillGoingOn) {
    ResponsivenessProbe probe;
    QTest::qWait(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(probe.WorstMs(), 150);
}

} // namespace

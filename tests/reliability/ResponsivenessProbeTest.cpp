#include "ResponsivenessProbe.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST(ResponsivenessProbe, CountsAStallThatIsStillGoingOn) {
    ResponsivenessProbe probe;
    QTest::qWait(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(probe.WorstMs(), 150);
}

} // namespace

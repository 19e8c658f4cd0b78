// The program's clock on real time. Starting a timer that is already running must behave as
// if it had been stopped first, also when the clock leaves the running timer in place.
#include "FakeCard.h"
#include "QtSessionClock.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

struct ClockRun {
    QtSessionClock Clock;
    QElapsedTimer Elapsed;
    int Runs = 0;
    qint64 RanAtMs = -1;

    ClockRun() { Elapsed.start(); }
    std::function<void()> Count() {
        return [this] {
            ++Runs;
            RanAtMs = Elapsed.elapsed();
        };
    }
};

TEST(QtSessionClockTest, AStartedTimerStartedAgainRunsOnceAtTheNewTime) {
    {
        SCOPED_TRACE("later than the running one");
        ClockRun run;
        run.Clock.StartTimer(SessionTimer::Liveness, 100, [] { FAIL() << "the first action ran"; });
        run.Clock.StartTimer(SessionTimer::Liveness, 300, run.Count());
        ASSERT_TRUE(WaitUntil([&] { return run.Runs > 0; }));
        EXPECT_GE(run.RanAtMs, 300);
        EXPECT_FALSE(run.Clock.Pending(SessionTimer::Liveness));
        // Time for a second, wrong, run to show.
        WaitUntil([&] { return run.Runs > 1; }, 150);
        EXPECT_EQ(run.Runs, 1);
    }
    {
        SCOPED_TRACE("earlier than the running one");
        ClockRun run;
        run.Clock.StartTimer(SessionTimer::Liveness, 60000, [] { FAIL() << "the first action ran"; });
        run.Clock.StartTimer(SessionTimer::Liveness, 20, run.Count());
        ASSERT_TRUE(WaitUntil([&] { return run.Runs > 0; }));
        EXPECT_GE(run.RanAtMs, 20);
    }
}

TEST(QtSessionClockTest, AStopAfterARestartRunsNothing) {
    ClockRun run;
    run.Clock.StartTimer(SessionTimer::Liveness, 20, run.Count());
    run.Clock.StartTimer(SessionTimer::Liveness, 40, run.Count());
    run.Clock.StopTimer(SessionTimer::Liveness);
    EXPECT_FALSE(run.Clock.Pending(SessionTimer::Liveness));
    WaitUntil([&] { return run.Runs > 0; }, 200);
    EXPECT_EQ(run.Runs, 0);
}

// The liveness watch starts its next wait from inside the action that ends the last one.
TEST(QtSessionClockTest, AnActionThatStartsItsOwnTimerAgainRunsAgain) {
    ClockRun run;
    std::function<void()> again = [&] {
        ++run.Runs;
        if (run.Runs < 3)
            run.Clock.StartTimer(SessionTimer::Liveness, 10, again);
    };
    run.Clock.StartTimer(SessionTimer::Liveness, 10, again);
    ASSERT_TRUE(WaitUntil([&] { return run.Runs == 3; }));
    EXPECT_FALSE(run.Clock.Pending(SessionTimer::Liveness));
}

} // namespace

/*
 * Tests two task queues that share the calls async, sync and makeTimer. SerialQueue works on a
 * thread of its own in real time, so its tests wait with sync, sleeps and a promise. ManualQueue
 * runs work when the test asks and reads time from a ManualClock, so its results are exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/ManualQueue.h"
#include "common/SerialQueue.h"

using namespace varrelin;

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread) {
    SerialQueue q("varrelin.test");
    std::vector<int> seen;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i)
        q.async([&, i] {
            seen.push_back(i);
            worker = std::this_thread::get_id();
        });
    // This empty task queues up behind the hundred others, so they are done when it returns and
    // their results can be read here without a lock.
    q.sync([] {});
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromTheQueueItselfDoesNotDeadlock) {
    SerialQueue q("varrelin.test");
    std::atomic<int> ran{0};
    q.sync([&] {
        EXPECT_TRUE(q.isCurrent());
        q.sync([&] { ran = 1; });
    });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueue, TimerIsCreatedSuspendedAndStopsWhenSuspendedFromItsHandler) {
    SerialQueue q("varrelin.test");
    std::atomic<int> ticks{0};
    std::unique_ptr<RepeatingTimer> timer;
    std::promise<void> done;
    // The handler uses the timer variable, which is set before resume() lets the first tick
    // happen.
    timer = q.makeTimer(0.001, [&] {
        if (++ticks == 5) {
            timer->suspend();
            done.set_value();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks, 0) << "a new timer must not tick before resume()";
    timer->resume();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Leaves time for about twenty more ticks if suspend() had failed; the sync then waits for a
    // handler still at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.sync([] {});
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer->isRunning());
}

TEST(ManualQueue, RunsNothingUntilAskedAndKeepsOrderOfNestedWork) {
    ManualClock clock;
    ManualQueue q(clock);
    std::vector<int> seen;
    // The nested task goes to the end of the queue, behind the second one, and the same
    // runPending() still runs it.
    q.async([&] {
        seen.push_back(1);
        q.async([&] { seen.push_back(3); });
    });
    q.async([&] { seen.push_back(2); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(q.runPending(), 3u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ManualQueue, SyncRunsAfterQueuedWork) {
    ManualClock clock;
    ManualQueue q(clock);
    std::vector<int> seen;
    q.async([&] { seen.push_back(1); });
    q.sync([&] { seen.push_back(2); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ManualQueue, TimersFollowTheClock) {
    ManualClock clock(10.0);
    ManualQueue q(clock);
    int ticks = 0;
    auto timer = q.makeTimer(0.5, [&] { ++ticks; });
    EXPECT_EQ(q.runDueTimers(), 0u);
    timer->resume();
    EXPECT_EQ(q.runDueTimers(), 1u) << "first tick is due at once";
    EXPECT_EQ(q.runDueTimers(), 0u);
    clock.set(10.49);
    EXPECT_EQ(q.runDueTimers(), 0u);
    clock.set(10.5);
    EXPECT_EQ(q.runDueTimers(), 1u);
    EXPECT_DOUBLE_EQ(q.nextTimerDeadline(), 11.0);
    timer->suspend();
    clock.set(20);
    EXPECT_EQ(q.runDueTimers(), 0u);
    // A negative deadline means that no timer is running.
    EXPECT_LT(q.nextTimerDeadline(), 0);
    EXPECT_EQ(ticks, 2);
}

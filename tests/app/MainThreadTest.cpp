/*
 * Checks that work handed to the Qt main thread runs there, in order, and only while the test
 * pumps the event loop through runUntil or processEvents. Each test builds its own QtMainThread on
 * the test thread, which thereby counts as the GUI thread, and starts a std::thread where a second
 * side is needed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QtWait.h"
#include "shell/QtMainThread.h"

namespace varrelin {
namespace {

TEST(QtMainThread, AsyncRunsOnTheGuiThreadInOrder) {
    QtMainThread main;
    EXPECT_TRUE(main.isCurrent());
    std::vector<int> order;
    std::atomic<bool> wrongThread{false};
    std::thread worker([&] {
        EXPECT_FALSE(main.isCurrent());
        for (int i = 0; i < 5; ++i) {
            main.async([&, i] {
                if (!main.isCurrent()) wrongThread = true;
                order.push_back(i);
            });
        }
    });
    // Joining before the loop runs is fine here, because async() only queues and returns. It also
    // means that `order` is touched by one thread alone.
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs before the loop does
    ASSERT_TRUE(test::runUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(wrongThread);
}

TEST(QtMainThread, SyncWaitsForTheLoopAndRunsAtOnceOnItsOwnThread) {
    QtMainThread main;
    int ran = 0;
    main.sync([&] { ++ran; });  // from the GUI thread: at once, no dead-lock
    EXPECT_EQ(ran, 1);

    std::atomic<bool> finished{false};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        main.sync([&] { ranOnMain = main.isCurrent(); });
        finished = true;
    });
    // The loop has to run before the join: the worker sits in sync() until the loop makes its
    // call, so joining first would wait forever.
    ASSERT_TRUE(test::runUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(QtMainThread, TimerTicksOnlyWhileResumed) {
    QtMainThread main;
    int ticks = 0;
    auto timer = main.makeTimer(0.005, [&] { ++ticks; });
    EXPECT_FALSE(timer->isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);  // created suspended
    timer->resume();
    timer->resume();  // idempotent
    ASSERT_TRUE(test::runUntil([&] { return ticks >= 3; }));
    timer->suspend();
    EXPECT_FALSE(timer->isRunning());
    QCoreApplication::processEvents();
    // A tick already due may still arrive in the processEvents() above, so the count is taken only
    // after it.
    const int stopped = ticks;
    EXPECT_FALSE(test::runUntil([&] { return ticks > stopped; }, 50));
}

TEST(QtMainThread, TimerCanBeDrivenFromAnotherThread) {
    QtMainThread main;
    std::atomic<int> ticks{0};
    std::unique_ptr<RepeatingTimer> timer;
    std::thread([&] {
        timer = main.makeTimer(0.005, [&] { ++ticks; });
        timer->resume();
    }).join();
    ASSERT_TRUE(test::runUntil([&] { return ticks.load() >= 2; }));
    std::thread([&] { timer->suspend(); }).join();
    timer.reset();  // destroyed off the loop's thread is fine too
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace varrelin

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "PrivateDesktop.h"
#include "X11Fakes.h"
#include "common/Clock.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11InputMonitor.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

struct Seen {
    double t;
    bool ours;
};

class X11InputMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        fake = std::make_unique<test::XInputFaker>(xvfb.display());
        ASSERT_TRUE(fake->ok()) << "no hardware devices on the test server";
        monitor = X11InputMonitor::open(clock, xvfb.display().c_str());
        ASSERT_TRUE(monitor);
        ASSERT_TRUE(monitor->start([this](double t, bool ours) {
            std::lock_guard lock(mutex);
            seen.push_back({t, ours});
        }));
    }

    // Waits (bounded) until `count` events have been reported and returns a copy of them.
    std::vector<Seen> waitFor(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (seen.size() >= count || std::chrono::steady_clock::now() > deadline)
                    return seen;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Waits (bounded) until an event that is not ours has been reported; returns all so far.
    std::vector<Seen> waitForReal() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                bool real = false;
                for (const auto& e : seen) real = real || !e.ours;
                if (real || std::chrono::steady_clock::now() > deadline) return seen;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    test::XvfbServer xvfb;
    std::unique_ptr<test::XInputFaker> fake;
    SystemClock clock;
    std::unique_ptr<X11InputMonitor> monitor;
    std::mutex mutex;
    std::vector<Seen> seen;
};

TEST_F(X11InputMonitorTest, TellsOurEventsFromRealOnesOnTheMonotonicClock) {
    auto opened = X11Desktop::open(xvfb.display().c_str());
    ASSERT_TRUE(opened) << opened.message();
    const std::unique_ptr<X11Desktop> desktop = *std::move(opened);
    const double before = clock.now();
    desktop->postMouse(MouseEventType::moved, {50, 60}, MouseButton::left, 1);
    desktop->postMouse(MouseEventType::leftDown, {50, 60}, MouseButton::left, 1);  // motion + press
    // A round trip on the desktop's connection: the server has handled our events before the
    // faker's, which come on another connection.
    ASSERT_TRUE(desktop->cursorPosition());
    fake->hardwareMotion(400, 300);
    const auto events = waitForReal();
    const double after = clock.now();
    // Our move and press (each button event is preceded by a move to its point), then the real one.
    ASSERT_GE(events.size(), 3u);
    for (size_t k = 0; k + 1 < events.size(); ++k) EXPECT_TRUE(events[k].ours) << k;
    EXPECT_FALSE(events.back().ours);
    for (const auto& e : events) {
        // Server milliseconds, truncated: at most a millisecond before the first reading.
        EXPECT_GE(e.t, before - 0.002);
        EXPECT_LE(e.t, after);
    }
    EXPECT_LE(events.front().t, events.back().t);
}

TEST_F(X11InputMonitorTest, AnotherProgramsXtestInputCountsAsOurs) {
    // Any XTEST device is treated as synthetic, whoever drives it.
    fake->xtestMotion(10, 20);
    fake->hardwareMotion(30, 40);
    const auto events = waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].ours);
    EXPECT_FALSE(events[1].ours);
}

TEST_F(X11InputMonitorTest, StopsReporting) {
    fake->hardwareMotion(30, 40);
    ASSERT_EQ(waitFor(1).size(), 1u);
    monitor->stop();
    fake->hardwareMotion(300, 400);
    // Nothing more arrives once stopped; a fresh start reports again.
    ASSERT_TRUE(monitor->start([this](double t, bool ours) {
        std::lock_guard lock(mutex);
        seen.push_back({t, ours});
    }));
    fake->hardwareMotion(500, 600);
    const auto events = waitFor(2);
    EXPECT_EQ(events.size(), 2u);
}

// A clock that stands still unless moved, starting near the real monotonic time so that server
// time stamps convert.
class KeyAgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok());
        fake = std::make_unique<test::XInputFaker>(xvfb.display());
        ASSERT_TRUE(fake->ok());
        monitor = X11InputMonitor::open(clock, xvfb.display().c_str());
        ASSERT_TRUE(monitor);
        ASSERT_TRUE(monitor->start([this](double, bool) { ++pointerEvents; }));
    }
    // Makes sure everything faked so far has been read by the monitor: a hardware motion after it
    // is reported only once the events before it were handled.
    void drain() {
        const int before = pointerEvents;
        fake->hardwareMotion(100 + before, 100);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pointerEvents == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_GT(pointerEvents, before);
    }

    test::XvfbServer xvfb;
    std::unique_ptr<test::XInputFaker> fake;
    ManualClock clock;
    std::unique_ptr<X11InputMonitor> monitor;
    std::atomic<int> pointerEvents{0};
};

TEST_F(KeyAgeTest, FollowsRealKeyPressesOnly) {
    clock.set(SystemClock().now() + 1.0);
    constexpr double never = std::numeric_limits<double>::max();
    EXPECT_EQ(monitor->secondsSinceLastKeyDown(), never);

    // A program typing through XTEST is not the user at the keyboard.
    fake->xtestKeys({"a"});
    drain();
    EXPECT_EQ(monitor->secondsSinceLastKeyDown(), never);

    fake->hardwareKey("a");
    drain();
    // The press happened after the clock was set one second ahead of real time.
    const double age = monitor->secondsSinceLastKeyDown();
    EXPECT_GT(age, 0.0);
    EXPECT_LE(age, 1.0 + 0.001);
    clock.advance(2.5);
    EXPECT_DOUBLE_EQ(monitor->secondsSinceLastKeyDown(), age + 2.5);
}

}  // namespace

/*
 * Checks X11HotKey by playing key combinations through XTEST from a second connection and counting
 * how often the handler runs. Handlers run on the main queue while the test body stays on its own
 * thread, so counts are atomic and are read through waitFor after the keys were sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PrivateDesktop.h"
#include "X11Fakes.h"
#include "common/SerialQueue.h"
#include "platform/x11/X11HotKey.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

class X11HotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        fake = std::make_unique<test::XInputFaker>(xvfb.display());
        // dpyOk() is enough, as these tests type through XTEST and need no hardware devices.
        ASSERT_TRUE(fake->dpyOk());
        hotKey = std::make_unique<X11HotKey>(main, xvfb.display());
    }
    // presses is declared after hotKey and would be destroyed before it, so hotKey goes here,
    // while the counter its handlers add to still exists.
    void TearDown() override { hotKey.reset(); }

    // Waits (bounded) until `counter` reaches `value`, then lets the main queue finish its work.
    int waitFor(const std::atomic<int>& counter, int value) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (counter < value && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        // The counter can reach the value while the handler is still running. An empty task waits
        // behind it, and surplus calls already queued get counted too.
        main.sync([] {});
        return counter;
    }

    test::XvfbServer xvfb;
    std::unique_ptr<test::XInputFaker> fake;
    SerialQueue main{"main"};
    std::unique_ptr<X11HotKey> hotKey;
    std::atomic<int> presses{0};
};

TEST_F(X11HotKeyTest, ControlAltTCallsTheHandlerOnTheMainThread) {
    std::atomic<bool> onMain{false};
    ASSERT_TRUE(hotKey->registerHotKey([&] {
        // Stored before the count goes up, so a test that sees the count also sees this value.
        onMain = main.isCurrent();
        ++presses;
    }));
    fake->xtestKeys({"Control_L", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 1), 1);
    EXPECT_TRUE(onMain);
    // The right Control key sets the same modifier as the left one, so it has to work too.
    fake->xtestKeys({"Control_R", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 2), 2);
}

TEST_F(X11HotKeyTest, OtherModifierCombinationsDoNothing) {
    ASSERT_TRUE(hotKey->registerHotKey([&] { ++presses; }));
    // Each entry lacks a modifier, adds one or uses another key.
    const std::vector<std::vector<std::string>> others = {{"t"},
                                                          {"Control_L", "t"},
                                                          {"Alt_L", "t"},
                                                          {"Shift_L", "Control_L", "Alt_L", "t"},
                                                          {"Super_L", "Control_L", "Alt_L", "t"},
                                                          {"Control_L", "Alt_L", "y"}};
    for (const auto& keys : others) fake->xtestKeys(keys);
    // Events are handled in order: once this one has arrived, the others were seen and ignored.
    fake->xtestKeys({"Control_L", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 1), 1);
}

TEST_F(X11HotKeyTest, WorksWithNumLockAndCapsLockOn) {
    ASSERT_TRUE(hotKey->registerHotKey([&] { ++presses; }));
    // One press and release leaves the lock on, and X reports it as a modifier. Key grabs match
    // modifiers exactly, so a grab for Control and Alt alone would miss the keys below.
    fake->xtestKeys({"Num_Lock"});
    fake->xtestKeys({"Control_L", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 1), 1);
    fake->xtestKeys({"Caps_Lock"});
    fake->xtestKeys({"Control_L", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 2), 2);
}

TEST_F(X11HotKeyTest, ATakenCombinationFailsQuietlyAndLeavesTheOwnerWorking) {
    ASSERT_TRUE(hotKey->registerHotKey([&] { ++presses; }));
    std::atomic<int> second{0};
    {
        // X grants a key combination to one client at a time, and this object is the second to
        // ask. It is gone before the keys are played, so its destruction must not release the
        // owner's grab either.
        X11HotKey other(main, xvfb.display());
        EXPECT_FALSE(other.registerHotKey([&] { ++second; }));
        EXPECT_FALSE(other.registerHotKey([&] { ++second; }));  // asking again changes nothing
    }
    fake->xtestKeys({"Control_L", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 1), 1);
    EXPECT_EQ(second, 0);
}

TEST_F(X11HotKeyTest, ANewRegistrationReplacesTheHandler) {
    std::atomic<int> first{0};
    ASSERT_TRUE(hotKey->registerHotKey([&] { ++first; }));
    // The same object may ask again while it holds the combination: this succeeds, and only the
    // newer handler is called.
    ASSERT_TRUE(hotKey->registerHotKey([&] { ++presses; }));
    fake->xtestKeys({"Control_L", "Alt_L", "t"});
    EXPECT_EQ(waitFor(presses, 1), 1);
    EXPECT_EQ(first, 0);
}

TEST(X11HotKeyNoServer, RegistrationFails) {
    SerialQueue main{"main"};
    // Construction gives no sign of the unreachable server; the failure shows when registering.
    X11HotKey hotKey(main, ":65000");
    EXPECT_FALSE(hotKey.registerHotKey([] {}));
}

}  // namespace

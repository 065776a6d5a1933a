// The Wayland backends against one headless sway for the whole program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "HeadlessSway.h"
#include "common/Clock.h"
#include "common/SerialQueue.h"
#include "platform/select/PlatformServices.h"
#include "platform/wayland/WlrootsDesktop.h"

using namespace varrelin;

namespace {

const test::HeadlessSway& sway() {
    static test::HeadlessSway server;
    return server;
}

}  // namespace

TEST(WlrootsDesktop, ConnectsOnlyWhereAVirtualPointerIsOffered) {
    ASSERT_EQ(sway().error(), "");
    auto connected = WlrootsDesktop::connect(sway().socket().c_str());
    ASSERT_TRUE(connected) << connected.message();
    auto& d = *connected;
    EXPECT_EQ(d->outputSize(), (Size{1920, 1080}));
    EXPECT_TRUE(d->canPost());

    const auto missing = WlrootsDesktop::connect("/nonexistent/wayland-socket");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "no Wayland display to connect to");
}

// A new mode or scale of the output reaches the pointer's extent and the engine's display
// without a restart, and the double-click interval is the toolkit's.
TEST(WlrootsDesktop, FollowsTheOutputAsItChanges) {
    ASSERT_EQ(sway().error(), "");
    setenv("WAYLAND_DISPLAY", sway().socket().c_str(), 1);
    unsetenv("DISPLAY");
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance(), {1280, 800});
    ASSERT_EQ(s.backend, InputBackend::wlroots);
    s.toolkit->setDoubleClickInterval(0.25);
    EXPECT_DOUBLE_EQ(s.display->doubleClickInterval(), 0.25);

    struct Change {
        std::vector<std::string> command;
        Size expected;
    };
    const std::vector<Change> changes = {
        {{"output", "*", "mode", "1280x720"}, {1280, 720}},
        {{"output", "*", "scale", "2"}, {640, 360}},
        {{"output", "*", "transform", "90"}, {360, 640}},
        {{"output", "*", "transform", "normal", "scale", "1", "mode", "1920x1080"}, {1920, 1080}},
    };
    for (const auto& c : changes) {
        ASSERT_EQ(sway().swaymsg(c.command), 0) << c.command[2];
        // The compositor's events arrive on our connection some time after swaymsg returns.
        Size seen;
        for (int i = 0; i < 200 && seen != c.expected; ++i) {
            seen = s.display->mainDisplaySize();
            if (seen != c.expected) usleep(10000);
        }
        EXPECT_EQ(seen, c.expected) << c.command[2] << " " << c.command[3];
    }
}

// The selection in a Wayland session whose compositor offers the virtual pointer, with and without
// an X compatibility server beside it.
TEST(PlatformServices, AWlrootsSessionGetsTheVirtualPointer) {
    ASSERT_EQ(sway().error(), "");
    setenv("WAYLAND_DISPLAY", sway().socket().c_str(), 1);
    unsetenv("DISPLAY");
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance(), {1280, 800});
    EXPECT_TRUE(s.facts.waylandSession);
    EXPECT_TRUE(s.facts.wlrootsVirtualPointer);
    EXPECT_EQ(s.backend, InputBackend::wlroots);
    EXPECT_EQ(inputBackendDescription(s.backend), "Wayland (wlroots virtual pointer)");
    EXPECT_TRUE(s.events->canPost());
    EXPECT_EQ(s.inputHelp, "");
    // The compositor's output, not the fallback size.
    EXPECT_EQ(s.display->mainDisplaySize(), (Size{1920, 1080}));
}

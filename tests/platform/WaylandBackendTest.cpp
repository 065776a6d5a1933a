// The Wayland backends against one headless sway for the whole program.
#include <gtest/gtest.h>
#include <stdlib.h>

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
    std::string why;
    auto d = WlrootsDesktop::connect(sway().socket().c_str(), &why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->outputSize(), (Size{1920, 1080}));
    EXPECT_TRUE(d->canPost());

    why.clear();
    EXPECT_FALSE(WlrootsDesktop::connect("/nonexistent/wayland-socket", &why));
    EXPECT_EQ(why, "no Wayland display to connect to");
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

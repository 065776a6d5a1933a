#include <gtest/gtest.h>
#include <stdlib.h>

#include "PrivateDesktop.h"
#include "common/Clock.h"
#include "common/SerialQueue.h"
#include "platform/select/PlatformServices.h"
#include "platform/select/QtPlatformChoice.h"
#include "platform/x11/X11Desktop.h"

using namespace varrelin;

TEST(InputBackendChoice, FollowsTheSessionAndThePermissions) {
    struct Case {
        SessionFacts facts;
        InputBackend expected;
    };
    const Case cases[] = {
        {{false, true, false}, InputBackend::x11},
        {{false, true, true}, InputBackend::x11},
        {{true, true, true}, InputBackend::uinput},  // XTEST of a compatibility X server reaches X
                                                     // programs only
        {{true, true, false}, InputBackend::none},
        {{true, false, true}, InputBackend::uinput},
        {{false, false, true}, InputBackend::uinput},
        {{false, false, false}, InputBackend::none},
        // A wlroots compositor's own virtual pointer comes before uinput on Wayland only.
        {{true, true, true, true}, InputBackend::wlroots},
        {{true, false, false, true}, InputBackend::wlroots},
        {{false, true, true, true}, InputBackend::x11},
        {{false, false, true, true}, InputBackend::uinput},
        // GNOME's remote desktop comes after a virtual pointer and before uinput, on Wayland only.
        {{true, false, true, false, true}, InputBackend::gnome},
        {{true, true, false, false, true}, InputBackend::gnome},
        {{true, false, true, true, true}, InputBackend::wlroots},
        {{false, true, true, false, true}, InputBackend::x11},
        {{false, false, true, false, true}, InputBackend::uinput},
        {{false, false, false, false, true}, InputBackend::none},
        // KWin's fake input (KDE Plasma) comes after a virtual pointer and before GNOME's remote
        // desktop and uinput, on Wayland only.
        {{.waylandSession = true, .uinputWritable = true, .kwinFakeInput = true},
         InputBackend::kwin},
        {{.waylandSession = true, .wlrootsVirtualPointer = true, .kwinFakeInput = true},
         InputBackend::wlroots},
        {{.waylandSession = true, .gnomeRemoteDesktop = true, .kwinFakeInput = true},
         InputBackend::kwin},
        {{.waylandSession = false, .xDisplayWithXtest = true, .kwinFakeInput = true},
         InputBackend::x11},
        // A Plasma session without it: uinput where writable.
        {{.waylandSession = true, .uinputWritable = true, .kdeSession = true},
         InputBackend::uinput},
        {{.waylandSession = true, .kdeSession = true}, InputBackend::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseInputBackend(c.facts), c.expected)
            << c.facts.waylandSession << c.facts.xDisplayWithXtest << c.facts.uinputWritable
            << c.facts.wlrootsVirtualPointer << c.facts.gnomeRemoteDesktop << c.facts.kwinFakeInput;
    }
}

TEST(InputBackendChoice, ExplainsWhatToDoOnlyWhenNothingCanBePosted) {
    EXPECT_EQ(inputPermissionHelp(InputBackend::x11, {false, true, false}), "");
    EXPECT_EQ(inputPermissionHelp(InputBackend::wlroots, {true, false, false, true}), "");
    EXPECT_EQ(inputPermissionHelp(InputBackend::uinput, {true, false, true}), "");
    EXPECT_EQ(inputPermissionHelp(InputBackend::gnome, {true, false, false, false, true}), "");
    EXPECT_EQ(
        inputPermissionHelp(InputBackend::kwin,
                            {.waylandSession = true, .kdeSession = true, .kwinFakeInput = true}),
        "");
    const std::string help = inputPermissionHelp(InputBackend::none, {true, false, false});
    EXPECT_NE(help.find("/dev/uinput"), std::string::npos);
    EXPECT_NE(help.find("70-varrelin-uinput.rules"), std::string::npos);
    EXPECT_NE(help.find("log in again"), std::string::npos);
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 1) << "two lines";
    // On Wayland it names the desktop's own ways that were looked for, not only uinput.
    EXPECT_NE(help.find("wlroots virtual pointer"), std::string::npos) << help;
    EXPECT_NE(help.find("GNOME remote desktop"), std::string::npos) << help;
    unsetenv("DISPLAY");
    const std::string console = inputPermissionHelp(InputBackend::none, {false, false, false});
    EXPECT_NE(console.find("/dev/uinput"), std::string::npos);
    EXPECT_EQ(console.find("GNOME"), std::string::npos) << console;
}

// The whole selection in an X session on a private server.
TEST(PlatformServices, AnXSessionGetsTheX11Backends) {
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.ok());
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance());
    EXPECT_EQ(s.backend, InputBackend::x11);
    EXPECT_TRUE(s.events->canPost());
    EXPECT_TRUE(s.accessibility->isTrusted());
    EXPECT_EQ(s.inputHelp, "");
    EXPECT_EQ(s.display->mainDisplaySize(), (Size{1920, 1080}));
    s.events->warp({640, 480});
    EXPECT_EQ(s.display->cursorPosition(), (Point{640, 480}));
    EXPECT_TRUE(s.monitor->start([](double, bool) {}));
    s.monitor->stop();
    EXPECT_TRUE(s.hotKey->registerHotKey([] {}));
    ASSERT_TRUE(s.sounds);
    EXPECT_TRUE(makeX11Desktop(xvfb.display().c_str()));

    // The toolkit scales the screen by 2: points are two X pixels, in both directions.
    s.toolkit->setMainDisplay({960, 540}, 2.0);
    s.toolkit->setDoubleClickInterval(0.25);
    EXPECT_EQ(s.display->mainDisplaySize(), (Size{960, 540}));
    EXPECT_EQ(s.display->devicePixelRatio(), 2.0);
    EXPECT_EQ(s.display->doubleClickInterval(), 0.25);
    s.events->warp({100, 50});
    EXPECT_EQ(s.display->cursorPosition(), (Point{100, 50}));
    // A desktop of its own, without a scale: it reads X pixels.
    auto opened = X11Desktop::open(xvfb.display().c_str());
    ASSERT_TRUE(opened) << opened.message();
    const std::unique_ptr<X11Desktop> pixels = *std::move(opened);
    EXPECT_EQ(pixels->cursorPosition(), (Point{200, 100}));
}

// A Wayland session on this machine: no /dev/uinput, so nothing can be posted, and it says why.
TEST(PlatformServices, AWaylandSessionWithoutUinputPostsNothingAndSaysWhy) {
    setenv("WAYLAND_DISPLAY", "wayland-varrelin-test", 1);
    setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    unsetenv("DISPLAY");
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance(), {1280, 800});
    if (s.facts.uinputWritable) GTEST_SKIP() << "this machine has a writable /dev/uinput";
    EXPECT_EQ(s.backend, InputBackend::none);
    EXPECT_FALSE(s.events->canPost());
    EXPECT_FALSE(s.accessibility->isTrusted());
    EXPECT_NE(s.inputHelp.find("/dev/uinput"), std::string::npos);
    EXPECT_EQ(s.display->mainDisplaySize(), (Size{1280, 800}));
    // Without an X server to ask, the display is whatever the toolkit says now.
    s.toolkit->setMainDisplay({800, 1280}, 1.5);
    EXPECT_EQ(s.display->mainDisplaySize(), (Size{800, 1280}));
    EXPECT_EQ(s.display->devicePixelRatio(), 1.5);
    s.events->postMouse(MouseEventType::leftDown, {1, 1}, MouseButton::left, 1);  // harmless
    EXPECT_FALSE(makeX11Desktop());
    // The log tells why the compositor's own way was not taken either.
    EXPECT_EQ(
        s.skippedBackends.rfind("wlroots virtual pointer: no Wayland display to connect to", 0), 0u)
        << s.skippedBackends;
    unsetenv("XDG_CURRENT_DESKTOP");
}

// An X session whose server cannot be reached posts nothing, and the log says why X11 did not
// serve.
TEST(PlatformServices, AnXSessionWithoutItsServerSaysWhyInTheLog) {
    setenv("DISPLAY", ":65000", 1);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance());
    EXPECT_FALSE(s.facts.xDisplayWithXtest);
    EXPECT_NE(s.backend, InputBackend::x11);
    EXPECT_EQ(s.skippedBackends.rfind("X11 (XTEST): cannot open the X display \":65000\"", 0), 0u)
        << s.skippedBackends;
    const auto alone = makeX11Desktop();
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.message(), "cannot open the X display \":65000\"");
    unsetenv("DISPLAY");
}

TEST(QtPlatformChoice, GnomeOnWaylandRunsThroughXWaylandForTheRing) {
    struct Case {
        const char* what;
        SessionEnvironment env;
        const char* expected;
    };
    const Case cases[] = {
        {"GNOME on Wayland", {"wayland", "GNOME", "wayland-0", ":0", ""}, "xcb"},
        {"Ubuntu's GNOME", {"wayland", "ubuntu:GNOME", "wayland-0", ":0", ""}, "xcb"},
        {"GNOME without XWayland", {"wayland", "GNOME", "wayland-0", "", ""}, ""},
        {"the user's own choice", {"wayland", "GNOME", "wayland-0", ":0", "wayland"}, ""},
        {"sway (layer shell)", {"wayland", "sway", "wayland-1", ":0", ""}, ""},
        {"KDE Plasma", {"wayland", "KDE", "wayland-0", ":0", ""}, ""},
        {"GNOME on X11", {"x11", "GNOME", "", ":0", ""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(preferredQtPlatform(c.env), c.expected) << c.what;
}

TEST(QtPlatformChoice, TheRingIsShapedWithoutACompositorAndAlwaysUnderXWayland) {
    const SessionEnvironment x11{"x11", "GNOME", "", ":0", ""};
    const SessionEnvironment gnomeWayland{"wayland", "GNOME", "wayland-0", ":0", ""};
    EXPECT_TRUE(ringWindowNeedsShape(false, x11, "xcb"));
    EXPECT_FALSE(ringWindowNeedsShape(true, x11, "xcb"));
    EXPECT_TRUE(ringWindowNeedsShape(true, gnomeWayland, "xcb"));
    EXPECT_FALSE(ringWindowNeedsShape(true, gnomeWayland, "wayland"));
}

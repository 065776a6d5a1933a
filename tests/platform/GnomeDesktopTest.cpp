// GNOME's remote-desktop backend against a stand-in for mutter on a private bus: what it reads
// of the monitors, the calls it makes for each event, and when it reports it cannot post; and the
// whole backend choice on a GNOME Wayland session.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "FakeMutter.h"
#include "PrivateDesktop.h"
#include "common/Clock.h"
#include "common/SerialQueue.h"
#include "platform/gnome/GnomeDesktop.h"
#include "platform/gnome/MutterMonitor.h"
#include "platform/select/PlatformServices.h"

using namespace varrelin;

namespace {

// GetCurrentState of one monitor `connector` with the given current mode, and a logical monitor
// at `scale`, primary or not.
std::string displayState(const std::string& connector, int width, int height, double scale,
                         bool primary = true) {
    return "(uint32 1, [(('" + connector + "', 'V', 'P', 'S'), [('a', 640, 480, 60.0, 1.0, " +
           "[1.0], {'is-current': <false>}), ('b', " + std::to_string(width) + ", " +
           std::to_string(height) + ", 60.0, 1.0, [1.0, 2.0], {'is-current': <true>})], " +
           "@a{sv} {})], [(0, 0, " + std::to_string(scale) + ", uint32 0, " +
           (primary ? "true" : "false") + ", [('" + connector +
           "', 'V', 'P', 'S')], @a{sv} {})], {'layout-mode': <uint32 2>})";
}

}  // namespace

TEST(MutterMonitor, ThePrimaryMonitorsCurrentModeOverItsScale) {
    struct Case {
        std::string state;
        std::optional<MutterMonitor> expected;
        std::string why;
    };
    const Case cases[] = {
        {displayState("Meta-0", 1920, 1080, 1.0), MutterMonitor{"Meta-0", {1920, 1080}, 1.0}, ""},
        {displayState("eDP-1", 2880, 1800, 2.0), MutterMonitor{"eDP-1", {1440, 900}, 2.0}, ""},
        {displayState("eDP-1", 2880, 1800, 1.5), MutterMonitor{"eDP-1", {1920, 1200}, 1.5}, ""},
        {displayState("eDP-1", 1920, 1080, 1.0, false), std::nullopt, "no primary monitor"},
        {"(uint32 1, @a((ssss)a(siiddada{sv})a{sv}) [], [(0, 0, 1.0, uint32 0, true, "
         "[('HDMI-1', 'V', 'P', 'S')], @a{sv} {})], @a{sv} {})",
         std::nullopt, "HDMI-1 has no current mode"},
        {"(uint32 1, 'other')", std::nullopt, "unknown form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        GVariant* state = g_variant_parse(nullptr, c.state.c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(state, nullptr);
        const auto m = primaryMonitor(state);
        g_variant_unref(state);
        ASSERT_EQ(m.ok(), c.expected.has_value()) << (m ? "" : m.message());
        if (m) {
            EXPECT_EQ(m->connector, c.expected->connector);
            EXPECT_EQ(m->logical, c.expected->logical);
            EXPECT_EQ(m->scale, c.expected->scale);
        } else {
            EXPECT_NE(m.message().find(c.why), std::string::npos) << m.message();
        }
    }
}

class GnomeDesktopTest : public ::testing::Test {
  protected:
    test::PrivateSessionBus bus{{}, /*withAccessibility=*/false};
};

TEST_F(GnomeDesktopTest, PostsInStreamPixelsWithButtonsAndWholeWheelClicks) {
    ASSERT_TRUE(bus.ok());
    test::FakeMutter mutter(bus.address(), {displayState("eDP-1", 2880, 1800, 2.0), ""});
    ASSERT_TRUE(mutter.ok());
    auto connected = GnomeDesktop::connect(bus.address());
    ASSERT_TRUE(connected) << connected.message();
    auto& d = *connected;
    EXPECT_EQ(d->outputSize(), (Size{1440, 900}));
    EXPECT_TRUE(d->canPost());

    d->postMouse(MouseEventType::moved, {100.25, 50}, MouseButton::left, 0);
    d->postMouse(MouseEventType::leftDown, {100, 50}, MouseButton::left, 1);
    d->postMouse(MouseEventType::leftUp, {100, 50}, MouseButton::left, 1);
    d->postMouse(MouseEventType::rightDown, {2000, -5}, MouseButton::right, 1);  // off screen
    d->postMouse(MouseEventType::rightUp, {2000, -5}, MouseButton::right, 1);
    d->postScroll(30);   // not a whole click yet
    d->postScroll(30);   // one click up, 10 carried
    d->postScroll(-70);  // one click down, 10 carried the other way
    d->postScroll(-15);  // still short of a click
    const std::string stream = "'/org/gnome/Mutter/ScreenCast/Stream/u1'";
    const std::vector<std::string> expected = {
        "Start()",
        "NotifyPointerMotionAbsolute(" + stream + ", 200.5, 100.0)",
        "NotifyPointerMotionAbsolute(" + stream + ", 200.0, 100.0)",
        "NotifyPointerButton(272, true)",
        "NotifyPointerMotionAbsolute(" + stream + ", 200.0, 100.0)",
        "NotifyPointerButton(272, false)",
        "NotifyPointerMotionAbsolute(" + stream + ", 2878.0, 0.0)",
        "NotifyPointerButton(273, true)",
        "NotifyPointerMotionAbsolute(" + stream + ", 2878.0, 0.0)",
        "NotifyPointerButton(273, false)",
        "NotifyPointerAxisDiscrete(0, -1)",
        "NotifyPointerAxisDiscrete(0, 1)",
    };
    ASSERT_TRUE(mutter.waitForCalls(expected.size()));
    EXPECT_EQ(mutter.calls(), expected);

    // mutter ends the session (the screen locked, the monitors changed): nothing more is posted
    // and the backend says so.
    mutter.closeSession();
    for (int k = 0; k < 200 && d->canPost(); ++k) g_usleep(10000);
    EXPECT_FALSE(d->canPost());
    d->postMouse(MouseEventType::leftDown, {10, 10}, MouseButton::left, 1);
    d.reset();
    g_usleep(100000);
    EXPECT_EQ(mutter.calls().size(), expected.size()) << "posted after the session closed";
}

TEST_F(GnomeDesktopTest, SaysWhyItCannotStart) {
    ASSERT_TRUE(bus.ok());
    const auto alone = GnomeDesktop::connect(bus.address());
    ASSERT_FALSE(alone);
    EXPECT_NE(alone.message().find("no GNOME remote desktop"), std::string::npos)
        << alone.message();

    test::FakeMutter mutter(bus.address(), {displayState("Meta-0", 1920, 1080, 1.0),
                                            "Couldn't connect pipewire context"});
    ASSERT_TRUE(mutter.ok());
    const auto noPipewire = GnomeDesktop::connect(bus.address());
    ASSERT_FALSE(noPipewire);
    const std::string& why = noPipewire.message();
    EXPECT_NE(why.find("Couldn't connect pipewire context"), std::string::npos) << why;
    EXPECT_NE(why.find("start PipeWire"), std::string::npos) << why;
}

// The choice on a GNOME Wayland session: no wlroots virtual pointer on the Wayland socket, mutter's
// remote desktop on the session bus.
TEST_F(GnomeDesktopTest, AGnomeWaylandSessionGetsTheRemoteDesktop) {
    ASSERT_TRUE(bus.ok());
    test::RuntimeDir runtime;
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("WAYLAND_DISPLAY", (runtime.path() + "/no-compositor").c_str(), 1);
    unsetenv("DISPLAY");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    SerialQueue main{"main"};
    {
        test::FakeMutter mutter(bus.address(), {displayState("eDP-1", 2880, 1800, 2.0), ""});
        ASSERT_TRUE(mutter.ok());
        auto s = makePlatformServices(main, SystemClock::instance());
        EXPECT_TRUE(s.facts.waylandSession);
        EXPECT_FALSE(s.facts.wlrootsVirtualPointer);
        EXPECT_TRUE(s.facts.gnomeRemoteDesktop);
        EXPECT_EQ(s.backend, InputBackend::gnome);
        EXPECT_EQ(inputBackendDescription(s.backend), "GNOME remote desktop");
        EXPECT_EQ(s.inputHelp, "");
        EXPECT_EQ(s.skippedBackends, "");
        EXPECT_TRUE(s.events->canPost());
        EXPECT_EQ(s.display->mainDisplaySize(), (Size{1440, 900}));
    }
    {
        // Without PipeWire the session does not start: the next backend is taken and the log
        // can tell why GNOME's was not.
        test::FakeMutter mutter(bus.address(), {displayState("eDP-1", 2880, 1800, 2.0),
                                                "Couldn't connect pipewire context"});
        ASSERT_TRUE(mutter.ok());
        auto s = makePlatformServices(main, SystemClock::instance());
        EXPECT_FALSE(s.facts.gnomeRemoteDesktop);
        EXPECT_EQ(s.backend, s.facts.uinputWritable ? InputBackend::uinput : InputBackend::none);
        EXPECT_NE(s.skippedBackends.find("GNOME remote desktop: "), std::string::npos);
        EXPECT_NE(s.skippedBackends.find("pipewire"), std::string::npos) << s.skippedBackends;
    }
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

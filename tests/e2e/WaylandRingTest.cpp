// The real application on a headless sway and on a headless mutter, its ring shown and touch
// control on: a click posted at the ring's point reaches the window beneath, and the ring is on
// screen where the probe says. One compositor per test.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "AppProcess.h"
#include "ChildProcess.h"
#include "HeadlessMutter.h"
#include "HeadlessSway.h"
#include "ScreenCastShot.h"
#include "WaylandApp.h"
#include "platform/gnome/GnomeDesktop.h"
#include "platform/wayland/WlrootsDesktop.h"

using namespace varrelin;
using namespace std::chrono_literals;

using test::clickForTheClient;
using test::expectOnlyTheRingGone;
using test::RunningApp;
using test::settledRing;

TEST(WaylandRing, ClicksUnderTheRingReachTheWindowBelowAndTheRingIsOnScreen) {
    // The main window goes to a workspace of its own, so the client fills the first one.
    test::HeadlessSway sway({"for_window [title=\"^Varrelin$\"] move container to workspace 2"});
    ASSERT_EQ(sway.error(), "");
    test::RuntimeDir files;
    test::ChildProcess::Options clientOptions;
    clientOptions.env = sway.clientEnv();
    test::ChildProcess client({VARRELIN_TEST_CLIENT}, clientOptions);
    ASSERT_TRUE(client.waitForLine("ready", 30s));

    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), sway.clientEnv()));
    // The window and the log say how clicks reach this desktop.
    EXPECT_EQ(app.get("setupAccessibility", "detail"),
              "Can click, drag & scroll through Wayland (wlroots virtual pointer)");
    std::string log;
    EXPECT_TRUE(test::AppProcess::waitFor(
        [&] {
            log = app.log();
            return log.find("input backend: Wayland (wlroots virtual pointer)") !=
                   std::string::npos;
        },
        10s))
        << log;
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto ring = settledRing(app);
    ASSERT_TRUE(ring) << app.log();
    const QPointF at = *ring;
    const auto frame = sway.windowFrame("varrelin-test-client");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(at.x() >= frame->x && at.x() < frame->maxX() && at.y() >= frame->y &&
                at.y() < frame->maxY())
        << "the ring is not over the client window";

    const std::string withRing = files.path() + "/with-ring.png";
    ASSERT_TRUE(sway.screenshot(withRing));
    test::keepScreenshot(withRing, "wayland-ring.png");

    // A click at the ring's point, through a virtual pointer of the test's own.
    auto connected = WlrootsDesktop::connect(sway.socket().c_str());
    ASSERT_TRUE(connected) << connected.message();
    auto& pointer = *connected;
    const Point p{std::round(at.x()), std::round(at.y())};
    clickForTheClient(*pointer, client, p, {double(frame->x), double(frame->y)});
    if (HasFatalFailure()) return;

    // Touch control off removes the ring: the screen changes around its point and nowhere else.
    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    const QImage before(QString::fromStdString(withRing));
    ASSERT_FALSE(before.isNull());
    const std::string without = files.path() + "/without-ring.png";
    expectOnlyTheRingGone(before, without, p, 10s, [&] { return sway.screenshot(without); });
}

// On a sway output scaled by 2 the ring's buffers hold device pixels, painted in logical ones: it
// is drawn at twice the point where the engine has it (the engine's screen is the logical one),
// and twice as large.
TEST(WaylandRing, OnAScaledOutputTheRingIsDrawnInDevicePixels) {
    test::HeadlessSway sway({"output HEADLESS-1 scale 2",
                             "for_window [title=\"^Varrelin$\"] move container to workspace 2"});
    ASSERT_EQ(sway.error(), "");
    test::RuntimeDir files;
    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), sway.clientEnv()));
    // With the ring, then without: the ring is what changed. The surface shows a little after the
    // probe reports the ring, so a round that saw no change is tried again.
    const std::string withRing = files.path() + "/with-ring.png";
    const std::string without = files.path() + "/without-ring.png";
    QPointF device;
    QRect changed;
    int count = 0;
    for (int round = 0; round < 3 && count == 0; ++round) {
        ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
        const auto ring = settledRing(app);
        ASSERT_TRUE(ring);
        device = *ring * 2;
        ASSERT_TRUE(sway.screenshot(withRing));
        ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
        const QImage before(QString::fromStdString(withRing));
        ASSERT_EQ(before.size(), QSize(1920, 1080));
        count = test::pixelsChanged(
            before, without, 5s, [&] { return sway.screenshot(without); }, changed);
    }
    ASSERT_GT(count, 400) << "the ring was not visible in the screenshot";
    EXPECT_LE(std::abs(changed.center().x() - device.x()), 4) << "not at twice its point";
    EXPECT_LE(std::abs(changed.center().y() - device.y()), 4);
    EXPECT_GE(changed.width(), 60) << "not drawn at twice its size";
    EXPECT_LE(changed.width(), 160);
}

// On GNOME the application runs through XWayland (its ring an X window with a shape mask) and
// posts through mutter's remote desktop; the client below is a native Wayland window.
TEST(WaylandRing, OnMutterClicksUnderTheRingReachTheWindowBelow) {
    test::HeadlessMutter mutter(/*xwayland=*/true, /*screenCast=*/true);
    ASSERT_EQ(mutter.error(), "");
    test::RuntimeDir files;
    test::ChildProcess::Options clientOptions;
    clientOptions.env = mutter.clientEnv();
    test::ChildProcess client({VARRELIN_TEST_CLIENT, "--full-screen"}, clientOptions);
    ASSERT_TRUE(client.waitForLine("ready", 30s));

    auto env = mutter.clientEnv();
    // As GNOME's session starts it: Qt's platform is the application's own choice.
    env.push_back({"QT_QPA_PLATFORM", ""});
    env.push_back({"XDG_SESSION_TYPE", "wayland"});
    env.push_back({"XDG_CURRENT_DESKTOP", "GNOME"});
    RunningApp app;
    // In the background: the main window stays out of the way of the client.
    ASSERT_TRUE(app.start(files.path(), env, {"--background"}));
    // (The window's wording of the backend is checked on sway; in the background there is none.)
    std::string log;
    EXPECT_TRUE(test::AppProcess::waitFor(
        [&] {
            log = app.log();
            return log.find("input backend: GNOME remote desktop") != std::string::npos;
        },
        10s))
        << log;
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto ring = settledRing(app);
    ASSERT_TRUE(ring) << app.log();
    const Point p{std::round(ring->x()), std::round(ring->y())};

    // A click at the ring's point through a remote-desktop session of the test's own.
    auto connected = GnomeDesktop::connect(mutter.busAddress());
    ASSERT_TRUE(connected) << connected.message();
    auto& pointer = *connected;
    clickForTheClient(*pointer, client, p, {0, 0});
    if (HasFatalFailure()) return;
    EXPECT_EQ(app.get("overlay", "ringVisible"), true) << "the ring went away meanwhile";

    // The ring on screen as mutter composites it, from its screen-cast stream: switching touch
    // control off changes the picture around the ring's point and nowhere else.
    const std::string withRing = files.path() + "/with-ring.png";
    const std::string shotError =
        test::screenCastShot(mutter.busAddress(), "Meta-0", withRing, mutter.clientEnv());
    ASSERT_EQ(shotError, "");
    test::keepScreenshot(withRing, "gnome-ring.png");
    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    const QImage before(QString::fromStdString(withRing));
    ASSERT_FALSE(before.isNull());
    const std::string without = files.path() + "/without-ring.png";
    expectOnlyTheRingGone(before, without, p, 20s, [&] {
        return test::screenCastShot(mutter.busAddress(), "Meta-0", without, mutter.clientEnv())
            .empty();
    });
}

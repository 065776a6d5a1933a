#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "PrivateDesktop.h"
#include "platform/ToolkitDisplay.h"
#include "platform/x11/X11Desktop.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

// A private X server with the test client window at (100, 100), 800 × 600.
class X11DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef VARRELIN_TEST_CLIENT
        GTEST_SKIP() << "the Qt test client was not built";
#else
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        auto opened = X11Desktop::open(xvfb.display().c_str());
        ASSERT_TRUE(opened) << opened.message();
        desktop = *std::move(opened);
        test::ChildProcess::Options options;
        options.env = {{"DISPLAY", xvfb.display()},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"XDG_RUNTIME_DIR", xvfb.runtimeDir()},
                       {"QT_ACCESSIBILITY", "0"},
                       // No session bus: else the toolkit autolaunches one that outlives the test.
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + xvfb.runtimeDir() + "/no-bus"}};
        client = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{VARRELIN_TEST_CLIENT, "--controls", "roles", "--at", "100",
                                     "100", "--no-times"},
            options);
        ASSERT_TRUE(client->waitForLine("ready 100 100 800 600", 30s))
            << "test client did not show its window";
#endif
    }

    // The next line from the client starting with `prefix`.
    std::string next(const std::string& prefix) {
        // After 10 seconds without a match a placeholder text is returned, so the test's
        // comparison fails with a readable value.
        auto line = client->waitForLine(prefix, 10s);
        return line.value_or("<nothing>");
    }

    // Members are destroyed in reverse order: the client and the desktop's connection go before
    // the server they use.
    test::XvfbServer xvfb;
    std::unique_ptr<X11Desktop> desktop;
    std::unique_ptr<test::ChildProcess> client;
};

TEST_F(X11DesktopTest, GeometryWarpAndMove) {
    EXPECT_EQ(desktop->mainDisplaySize(), (Size{1920, 1080}));
    EXPECT_EQ(desktop->mainDisplayBounds(), (Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(desktop->canPost());

    // Fractions go to the nearest pixel: 300.4 becomes 300 and 250.6 becomes 251, where truncation
    // would give 250.
    desktop->postMouse(MouseEventType::moved, {300.4, 250.6}, MouseButton::left, 1);
    EXPECT_EQ(next("move"), "move 300 251 none");
    EXPECT_EQ(desktop->cursorPosition(), (Point{300, 251}));

    // A warp moves the cursor without an event reaching the window.
    desktop->warp({1500, 900});
    EXPECT_EQ(desktop->cursorPosition(), (Point{1500, 900}));
}

// On a screen the toolkit scales, a point is `ratio` X pixels: the display shrinks, posted and
// warped points grow, and the cursor is read back in points.
TEST_F(X11DesktopTest, ScaledScreenConvertsPointsToXPixelsAndBack) {
    ToolkitDisplay toolkit({960, 540}, 2.0);
    desktop->useScaleOf(toolkit);
    EXPECT_EQ(desktop->mainDisplaySize(), (Size{960, 540}));
    EXPECT_EQ(desktop->devicePixelRatio(), 2.0);
    EXPECT_EQ(desktop->mainDisplayBounds(), (Rect{0, 0, 1920, 1080}));

    // 150.2 points are 300.4 pixels, rounded to 300; read back, 300 / 2 gives 150, so the fraction
    // is lost.
    desktop->postMouse(MouseEventType::leftDown, {150.2, 125}, MouseButton::left, 1);
    desktop->postMouse(MouseEventType::leftUp, {150.2, 125}, MouseButton::left, 1);
    EXPECT_EQ(next("press"), "press left 300 250");
    EXPECT_EQ(desktop->cursorPosition(), (Point{150, 125}));
    desktop->warp({700, 400});
    EXPECT_EQ(desktop->cursorPosition(), (Point{700, 400}));

    // The new scale counts without another useScaleOf call. The screen is still 1280 × 1.5 = 1920
    // pixels wide, and the move to 400, 300 below lands on pixel 600, 450.
    toolkit.setMainDisplay({1280, 720}, 1.5);
    EXPECT_EQ(desktop->mainDisplaySize(), (Size{1280, 720}));
    desktop->warp({200, 100});
    EXPECT_EQ(desktop->cursorPosition(), (Point{200, 100}));
    desktop->postMouse(MouseEventType::moved, {400, 300}, MouseButton::left, 1);
    EXPECT_EQ(next("move 600"), "move 600 450 none");
}

TEST_F(X11DesktopTest, ClickDoubleClickAndRightClick) {
    desktop->postMouse(MouseEventType::leftDown, {300, 250}, MouseButton::left, 1);
    desktop->postMouse(MouseEventType::leftUp, {300, 250}, MouseButton::left, 1);
    EXPECT_EQ(next("press"), "press left 300 250");
    EXPECT_EQ(next("release"), "release left 300 250");

    // The second press of a double click: the client's toolkit counts it from the timing.
    desktop->postMouse(MouseEventType::leftDown, {300, 250}, MouseButton::left, 2);
    desktop->postMouse(MouseEventType::leftUp, {300, 250}, MouseButton::left, 2);
    EXPECT_EQ(next("dblclick"), "dblclick left 300 250");
    EXPECT_EQ(next("release"), "release left 300 250");

    desktop->postMouse(MouseEventType::rightDown, {420, 330}, MouseButton::right, 1);
    desktop->postMouse(MouseEventType::rightUp, {420, 330}, MouseButton::right, 1);
    EXPECT_EQ(next("press"), "press right 420 330");
    EXPECT_EQ(next("release"), "release right 420 330");
}

TEST_F(X11DesktopTest, DragMovesWithTheButtonHeld) {
    desktop->postMouse(MouseEventType::leftDown, {200, 200}, MouseButton::left, 1);
    desktop->postMouse(MouseEventType::leftDragged, {260, 230}, MouseButton::left, 1);
    desktop->postMouse(MouseEventType::leftDragged, {320, 280}, MouseButton::left, 1);
    desktop->postMouse(MouseEventType::leftUp, {320, 280}, MouseButton::left, 1);
    EXPECT_EQ(next("press"), "press left 200 200");
    // Asking for the end point passes over the move at 260, 230, whether or not the client reports
    // it. The trailing "left" shows the button still held.
    EXPECT_EQ(next("move 320 280"), "move 320 280 left");
    EXPECT_EQ(next("release"), "release left 320 280");
}

TEST_F(X11DesktopTest, WheelClicksBothWaysWithCarriedPixels) {
    desktop->postMouse(MouseEventType::moved, {400, 400}, MouseButton::left, 1);
    desktop->postScroll(120);  // two clicks up, 20 pixels carried
    desktop->postScroll(30);   // 50: one more click
    desktop->postScroll(-60);  // one click down, 10 pixels down carried
    desktop->postScroll(-40);  // 50 down: one more
    desktop->postScroll(49);   // 49 up: not yet a click
    // The press marks the end: events arrive in order, so a click wrongly made from the last 49
    // pixels would be printed before it.
    desktop->postMouse(MouseEventType::leftDown, {400, 400}, MouseButton::left, 1);
    std::vector<std::string> wheels;
    for (auto line = client->readLine(10s); line && line->rfind("press", 0) != 0;
         line = client->readLine(10s)) {
        if (line->rfind("wheel", 0) == 0) wheels.push_back(*line);
    }
    // 120 here is Qt's angle for one wheel click, not the 120 pixels posted above: two clicks and
    // one more up, then one and one down.
    EXPECT_EQ(wheels, (std::vector<std::string>{"wheel 120", "wheel 120", "wheel 120", "wheel -120",
                                                "wheel -120"}));
}

TEST(X11DesktopOpen, NoServerGivesNone) {
    EXPECT_FALSE(X11Desktop::open(":65000"));
}

}  // namespace

// The real application on a private X server with a played hand that points at one spot and holds
// still there, as a person holds a hand still. Touch control is switched on only after the hand
// has been still for a while: the ring must appear and the X pointer go to its centre while the
// hand goes on holding still, without waiting for the hand to move.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "AppProcess.h"
#include "HandScript.h"
#include "ScreenPixels.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

TEST(StillHand, ControlOnShowsTheRingAndThePointerWhereTheHandPoints) {
    // Away from the main window (top left) and from where the X pointer starts (the centre).
    const Point target{1700, 960};
    HandScript script({1920, 1080});
    // A tremble well under a point, frame by frame, for as long as the test can take.
    for (int i = 0; i < 30 * 40; ++i) {
        const double d = (i % 3 - 1) * 0.3;
        script.hold("point", {target.x + d, target.y - d}, 1 / HandScript::fps);
    }
    TempFile hands(script.text());
    ASSERT_FALSE(hands.path().empty());

    AppProcess::Setup setup;
    setup.beforeStart = storeCalibration;
    AppProcess app({"--hands", hands.path()}, setup);
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    Display* x = app.x().x();

    // The window stays open, so the camera runs and the hand is followed with control off.
    ASSERT_TRUE(AppProcess::waitFor(
        [&] { return app.log().find("state=hover pose=Point") != std::string::npos; }, 20s))
        << app.log();
    std::this_thread::sleep_for(1500ms);  // the hand holds still, control still off
    const auto before = xPointer(x);
    ASSERT_TRUE(before);
    ASSERT_GT(hypot(*before - target), 100) << "the pointer is already there";
    ASSERT_FALSE(hoverRingCentre(x, target, 120)) << "a ring is shown before control is on";

    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto on = std::chrono::steady_clock::now();
    std::optional<Point> pointer, ring;
    const bool shown = AppProcess::waitFor(
        [&] {
            pointer = xPointer(x);
            if (!pointer || hypot(*pointer - target) > 3) return false;
            ring = hoverRingCentre(x, target, 120);
            return ring && hypot(*ring - *pointer) <= 3;
        },
        10s);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - on)
            .count();
    std::printf("ring and pointer shown %lld ms after control came on\n",
                static_cast<long long>(ms));
    ASSERT_TRUE(pointer);
    EXPECT_LE(hypot(*pointer - target), 3) << "X pointer at " << pointer->x << "," << pointer->y;
    ASSERT_TRUE(ring) << "no ring near the hand's point\n" << app.log();
    EXPECT_LE(hypot(*ring - *pointer), 3) << "ring centred at " << ring->x << "," << ring->y;
    EXPECT_TRUE(shown);
    // Still the same still hand: the recording has not moved on to anything else.
    EXPECT_EQ(app.log().find("camera off"), std::string::npos) << app.log();
}

}  // namespace
}  // namespace varrelin::test

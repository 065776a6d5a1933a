// The real application on a private X server at scale 1 and 2, with a played hand that moves
// quickly and then comes to rest: still pointing, raising two fingers to scroll, opening. At each
// rest the ring drawn on the screen must be centred on the X pointer to within one device pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "AppProcess.h"
#include "HandScript.h"
#include "ScreenPixels.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

struct Scale {
    const char* name;
    const char* xvfb;
    double scale;
};

void PrintTo(const Scale& s, std::ostream* os) {
    *os << s.name;
}

class RingOnPointer : public ::testing::TestWithParam<Scale> {};

TEST_P(RingOnPointer, AtRestTheRingIsCentredOnThePointer) {
    const Scale screen = GetParam();
    // Screen points; each rest comes after a quick move, which the glide carries ahead.
    const Point start{400, 300}, still{1100, 350}, scroll{1500, 800}, open{700, 750};
    HandScript script({1920, 1080});
    script.hold("point", start, 1.5)
        .move("point", start, still, 0.25)
        .hold("point", still, 2.5)
        .move("point", still, scroll, 0.25)
        .twoFingers(scroll, 0, 3)
        .move("point", scroll, open, 0.5)
        .hold("point", open, 0.1)
        .move("point", open, open + Point{60, 0}, 0.1)
        .hold("openPalm", open + Point{60, 0}, 5);
    TempFile hands(script.text());
    ASSERT_FALSE(hands.path().empty());

    AppProcess::Setup setup;
    setup.screen = screen.xvfb;
    setup.scale = screen.scale;
    setup.beforeStart = storeCalibration;
    AppProcess app({"--hands", hands.path()}, setup);
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    Display* x = app.x().x();
    // The window out of the way, over the bare (black) root: touch control then starts the
    // camera, and the recording plays from its beginning.
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(AppProcess::waitFor(
        [&] { return app.log().rfind("camera off") != std::string::npos; }, 10s))
        << app.log();
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));

    const auto gesture = [&] { return app.get("feed", "gesture").get<std::string>(); };
    // Waits for the hand to rest as `resting` tells, and for the pointer to hold still; then
    // compares the ring's centre with the pointer (device pixels) a few times.
    const auto checkRest = [&](const char* what, Point near, const std::function<bool()>& resting,
                               bool hover) {
        SCOPED_TRACE(what);
        std::optional<Point> pointer;
        int stillFor = 0;
        ASSERT_TRUE(AppProcess::waitFor(
            [&] {
                const auto now = xPointer(x);
                stillFor = now && pointer && *now == *pointer ? stillFor + 1 : 0;
                pointer = now;
                return resting() && stillFor >= 3;
            },
            15s))
            << "the hand did not come to rest: " << gesture() << "\n"
            << app.log();
        const Point device = near * screen.scale;
        const int radius = static_cast<int>(120 * screen.scale);
        for (int k = 0; k < 3; ++k) {
            pointer = xPointer(x);
            ASSERT_TRUE(pointer);
            const auto ring =
                hover ? hoverRingCentre(x, *pointer, radius) : ringCentre(x, *pointer, radius);
            ASSERT_TRUE(ring) << "no ring near the pointer at " << pointer->x << "," << pointer->y;
            std::printf("%s: pointer %.1f,%.1f ring %.1f,%.1f (hand at %.0f,%.0f)\n", what,
                        pointer->x, pointer->y, ring->x, ring->y, device.x, device.y);
            EXPECT_LE(hypot(*ring - *pointer), 1.0)
                << "ring centred at " << ring->x << "," << ring->y << ", pointer at " << pointer->x
                << "," << pointer->y;
            EXPECT_LE(hypot(*pointer - device), 25 * screen.scale) << "the pointer is elsewhere";
        }
    };

    // The pointer near a point, and the gesture label beginning with a text.
    const auto at = [&](Point p, const std::string& label) {
        return [&, p, label] {
            const auto now = xPointer(x);
            return now && hypot(*now - p * screen.scale) < 25 * screen.scale &&
                   gesture().rfind(label, 0) == 0;
        };
    };
    checkRest("still, pointing", still, at(still, "Pointing"), true);
    checkRest("two fingers up", scroll, at(scroll, "Scroll ready"), false);
    checkRest("open hand", open + Point{60, 0}, at(open + Point{60, 0}, "Holding"), true);
}

INSTANTIATE_TEST_SUITE_P(App, RingOnPointer,
                         ::testing::Values(Scale{"Scale1", "1920x1080x24", 1.0},
                                           Scale{"Scale2", "3840x2160x24", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrelin::test

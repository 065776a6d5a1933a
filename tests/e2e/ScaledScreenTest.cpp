// The real application on a private X server, its toolkit scaled as a desktop at 200 % scales it,
// with a played hand pointing at a client's button and pinching: the X pointer (device pixels)
// must be where the hand points (points), the ring drawn centred on it in the screen's pixels, and
// the pinch must click the button; and a hand coming to rest must leave the ring centred on the
// pointer. The same at scale 1.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "AppProcess.h"
#include "ChildProcess.h"
#include "HandScript.h"
#include "ScreenPixels.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

struct Screen {
    const char* name;
    const char* xvfb;
    double scale;
    Size points;
};

void PrintTo(const Screen& s, std::ostream* os) {
    *os << s.name;
}

std::optional<Rect> controlFrame(ChildProcess& client, const std::string& name) {
    const auto line = client.waitForLine("control " + name + " ", 10s);
    if (!line) return std::nullopt;
    std::istringstream in(line->substr(9 + name.size()));
    Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
}

class ScaledScreen : public ::testing::TestWithParam<Screen> {
  protected:
    // The application playing a hand recording on the parameter's screen, out of the way: with
    // its window closed the camera stops, and touch control starts the recording from its
    // beginning. Null (with the test failed) when it did not get there.
    std::unique_ptr<AppProcess> playing(const std::string& hands) {
        AppProcess::Setup setup;
        setup.screen = GetParam().xvfb;
        setup.scale = GetParam().scale;
        setup.beforeStart = storeCalibration;
        auto app = std::make_unique<AppProcess>(std::vector<std::string>{"--hands", hands}, setup);
        if (!app->ok()) {
            ADD_FAILURE() << "the application did not start or answer the probe";
            return nullptr;
        }
        if (!app->set("mainWindow", "visible", "false") ||
            !AppProcess::waitFor(
                [&] { return app->log().rfind("camera off") != std::string::npos; }, 10s)) {
            ADD_FAILURE() << "the camera did not stop with the window closed\n" << app->log();
            return nullptr;
        }
        return app;
    }
};

TEST_P(ScaledScreen, PointerRingAndPinchLandWhereTheHandPoints) {
    const Screen screen = GetParam();
    // The client draws at scale 1 at (400, 700) X pixels; the button's centre in the
    // application's points is where the hand points.
    const Rect okPixels{400 + 40, 700 + 40, 140, 44};
    const Point target = okPixels.center() * (1 / screen.scale);
    HandScript script(screen.points);
    script.hold("point", target, 2.5).hold("pinch", target, 0.2).hold("point", target, 0.5);
    TempFile hands(script.text());
    ASSERT_FALSE(hands.path().empty());
    const auto started = playing(hands.path());
    ASSERT_TRUE(started);
    AppProcess& app = *started;
    const std::string points = std::to_string(static_cast<int>(screen.points.width)) + "x" +
                               std::to_string(static_cast<int>(screen.points.height)) +
                               " points at scale " + (screen.scale == 2 ? "2.00" : "1.00");
    EXPECT_NE(app.log().find("main display " + points), std::string::npos) << app.log();

    ChildProcess::Options options;
    options.env = {{"DISPLAY", app.x().display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"QT_SCALE_FACTOR", "1"},
                   {"QT_ACCESSIBILITY", "0"},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
    ChildProcess client({VARRELIN_TEST_CLIENT, "--at", "400", "700"}, options);
    ASSERT_TRUE(client.waitForLine("ready 400 700", 30s)) << "the client did not show its window";
    const auto ok = controlFrame(client, "ok");
    ASSERT_TRUE(ok);
    ASSERT_EQ(*ok, okPixels);

    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto clicked = client.waitForLine("clicked ok", 30s);
    ASSERT_TRUE(clicked) << "the pinch did not click the button\n" << app.log();
    // The press reached the button's centre (raw X pixels, as the client's window received it).
    bool pressedThere = false;
    for (const std::string& line : client.seen()) {
        if (line.rfind("press left ", 0) != 0) continue;
        std::istringstream in(line.substr(11));
        Point p;
        in >> p.x >> p.y;
        pressedThere = hypot(p - okPixels.center()) <= 3;
        EXPECT_TRUE(pressedThere) << line;
    }
    EXPECT_TRUE(pressedThere) << "no press at the button";

    // The hand holds still on the button: the pointer stays there and the ring around it.
    const auto pointer = xPointer(app.x().x());
    ASSERT_TRUE(pointer);
    EXPECT_LE(hypot(*pointer - okPixels.center()), 3)
        << "X pointer at " << pointer->x << "," << pointer->y;
    std::optional<Point> ring;
    AppProcess::waitFor(
        [&] {
            ring = ringCentre(app.x().x(), okPixels.center(), static_cast<int>(120 * screen.scale));
            return ring && hypot(*ring - *pointer) <= 3;
        },
        5s);
    ASSERT_TRUE(ring) << "no ring near the pointer";
    EXPECT_LE(hypot(*ring - *pointer), 3) << "ring centred at " << ring->x << "," << ring->y;
}

// A played hand that moves quickly and then comes to rest: still pointing, raising two fingers to
// scroll, opening. At each rest the ring drawn on the screen is centred on the X pointer to within
// one device pixel.
TEST_P(ScaledScreen, AtRestTheRingIsCentredOnThePointer) {
    const Screen screen = GetParam();
    // Screen points; each rest comes after a quick move, which the glide carries ahead.
    const Point start{400, 300}, still{1100, 350}, scroll{1500, 800}, open{700, 750};
    HandScript script(screen.points);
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
    // Over the bare (black) root, where nothing else near the ring is light.
    const auto started = playing(hands.path());
    ASSERT_TRUE(started);
    AppProcess& app = *started;
    Display* x = app.x().x();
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

INSTANTIATE_TEST_SUITE_P(App, ScaledScreen,
                         ::testing::Values(Screen{"Scale2", "3840x2160x24", 2.0, {1920, 1080}},
                                           Screen{"Scale1", "1920x1080x24", 1.0, {1920, 1080}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrelin::test

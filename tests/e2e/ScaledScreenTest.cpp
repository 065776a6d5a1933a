// The real application on a private X server, its toolkit scaled as a desktop at 200 % scales it,
// with a played hand pointing at a client's button and pinching: the X pointer (device pixels)
// must be where the hand points (points), the ring drawn centred on it in the screen's pixels, and
// the pinch must click the button. The same at scale 1.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include "AppProcess.h"
#include "ChildProcess.h"
#include "HandScript.h"
#include "mapping/CalibrationData.h"
#include "shell/QSettingsStore.h"
// Xlib's macros (None, Bool, ...) clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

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

// Stores the calibration the hand script is written for, so the hand points exactly where told.
void storeCalibration(AppProcess& app) {
    const std::string& configDir = app.configDir();
    std::filesystem::create_directories(configDir + "/varrelin");
    QSettingsStore store(QString::fromStdString(configDir + "/varrelin/varrelin.conf"));
    store.setData("calibration", *encodeCalibration(HandScript::calibration()));
    store.sync();
}

std::optional<Point> xPointer(Display* d) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return Point{static_cast<double>(rx), static_cast<double>(ry)};
}

// The centre of the ring's coloured pixels (cyan to violet; nothing else on this screen is that
// blue and bright) within `radius` screen pixels of `near`, from the X server's own picture of
// the screen; none when no such pixel is there.
std::optional<Point> ringCentre(Display* d, Point near, int radius) {
    const int screenW = DisplayWidth(d, DefaultScreen(d));
    const int screenH = DisplayHeight(d, DefaultScreen(d));
    const int x0 = std::max(0, static_cast<int>(near.x) - radius);
    const int y0 = std::max(0, static_cast<int>(near.y) - radius);
    const int w = std::min(screenW - x0, 2 * radius);
    const int h = std::min(screenH - y0, 2 * radius);
    XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long px = XGetPixel(img, x, y);
            const int r = static_cast<int>((px >> 16) & 0xff);
            const int g = static_cast<int>((px >> 8) & 0xff);
            const int b = static_cast<int>(px & 0xff);
            if (b > 220 && g > 110 && b - r > 60) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    XDestroyImage(img);
    if (maxX < 0) return std::nullopt;
    return Point{x0 + (minX + maxX) / 2.0, y0 + (minY + maxY) / 2.0};
}

std::optional<Rect> controlFrame(ChildProcess& client, const std::string& name) {
    const auto line = client.waitForLine("control " + name + " ", 10s);
    if (!line) return std::nullopt;
    std::istringstream in(line->substr(9 + name.size()));
    Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
}

class ScaledScreen : public ::testing::TestWithParam<Screen> {};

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

    AppProcess::Setup setup;
    setup.screen = screen.xvfb;
    setup.scale = screen.scale;
    setup.beforeStart = storeCalibration;
    AppProcess app({"--hands", hands.path()}, setup);
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    const std::string points = std::to_string(static_cast<int>(screen.points.width)) + "x" +
                               std::to_string(static_cast<int>(screen.points.height)) +
                               " points at scale " + (screen.scale == 2 ? "2.00" : "1.00");
    EXPECT_NE(app.log().find("main display " + points), std::string::npos) << app.log();

    // Out of the way: with the window closed the camera stops, and touch control starts the
    // recording from its beginning.
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(AppProcess::waitFor(
        [&] { return app.log().rfind("camera off") != std::string::npos; }, 10s))
        << app.log();

    ChildProcess::Options options;
    options.env = {{"DISPLAY", app.x().display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"QT_SCALE_FACTOR", "1"},
                   {"QT_ACCESSIBILITY", "0"},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
    ChildProcess client({VARRELIN_E2E_CLIENT, "--at", "400", "700"}, options);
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

INSTANTIATE_TEST_SUITE_P(App, ScaledScreen,
                         ::testing::Values(Screen{"Scale2", "3840x2160x24", 2.0, {1920, 1080}},
                                           Screen{"Scale1", "1920x1080x24", 1.0, {1920, 1080}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrelin::test

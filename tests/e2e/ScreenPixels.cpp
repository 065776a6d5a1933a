/*
 * Prepares the calibration a played hand relies on, and measures on the X server where the pointer
 * and the ring ended up. Both ring searches share one scan of a square cut from the root window
 * and differ only in the colour test they pass to it. Results are in root window pixels, so a
 * ring's centre can be compared directly with the pointer.
 */
#include "ScreenPixels.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "HandScript.h"
#include "mapping/CalibrationData.h"
#include "shell/QSettingsStore.h"
// Xlib's macros (None, Bool, ...) clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace varrelin::test {

// Meant to run before the application starts, as StillHandTest does through beforeStart; the sync
// comes last so that the settings are written out by then.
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
    // False means the pointer is on another screen than this root window.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return Point{static_cast<double>(rx), static_cast<double>(ry)};
}

namespace {

// The centre of the box around the pixels `is` accepts.
std::optional<Point> centreOf(Display* d, Point near, int radius,
                              const std::function<bool(int, int, int)>& is) {
    const int screenW = DisplayWidth(d, DefaultScreen(d));
    const int screenH = DisplayHeight(d, DefaultScreen(d));
    // The square is clipped to the screen, because XGetImage fails for a root area that reaches
    // outside it. On a 1920 wide screen, near.x 1900 with radius 120 gives x0 1780 and w 140
    // instead of 240.
    const int x0 = std::max(0, static_cast<int>(near.x) - radius);
    const int y0 = std::max(0, static_cast<int>(near.y) - radius);
    const int w = std::min(screenW - x0, 2 * radius);
    const int h = std::min(screenH - y0, 2 * radius);
    XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    // The bounds start inside out, so the first accepted pixel sets all four and a maxX still at
    // -1 means none was found.
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long px = XGetPixel(img, x, y);
            // Reads eight bits per channel with red highest, the usual layout of a 24-bit
            // TrueColor visual.
            const int r = static_cast<int>((px >> 16) & 0xff);
            const int g = static_cast<int>((px >> 8) & 0xff);
            const int b = static_cast<int>(px & 0xff);
            if (is(r, g, b)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    XDestroyImage(img);
    if (maxX < 0) return std::nullopt;
    // Back from image to screen coordinates: x0 1580 with columns 100 to 139 gives 1699.5.
    // Dividing by 2.0 keeps the half pixel.
    return Point{x0 + (minX + maxX) / 2.0, y0 + (minY + maxY) / 2.0};
}

}  // namespace

std::optional<Point> ringCentre(Display* d, Point near, int radius) {
    // Blue must lead red by more than 60, which rules out white and grey however bright they are.
    return centreOf(d, near, radius,
                    [](int r, int g, int b) { return b > 220 && g > 110 && b - r > 60; });
}

std::optional<Point> hoverRingCentre(Display* d, Point near, int radius) {
    return centreOf(d, near, radius,
                    [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; });
}

}  // namespace varrelin::test

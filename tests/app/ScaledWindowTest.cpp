// The real application on a private X server with the software renderer, its toolkit scaled as
// desktops scale it: the cyan-to-violet fills (the main button, the header's tile) must be on the
// screen at every scale, read back from the X server's own picture.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AppProcess.h"
// Xlib's macros (None, Bool, ...) clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

struct Rgb {
    int r, g, b;
};

std::optional<Rgb> pixel(Display* d, int x, int y) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long px = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return Rgb{static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff),
               static_cast<int>(px & 0xff)};
}

// The palette's cyan (64, 217, 242) and violet (148, 122, 255), give or take the blend.
bool cyanish(const Rgb& c) {
    return c.g > 170 && c.b > 200 && c.r < 120;
}
bool violetish(const Rgb& c) {
    return c.r > 110 && c.g < 170 && c.b > 200;
}

struct Scaled {
    const char* name;
    double scale;
};

void PrintTo(const Scaled& s, std::ostream* os) {
    *os << s.name;
}

class ScaledWindow : public ::testing::TestWithParam<Scaled> {};

TEST_P(ScaledWindow, GradientFillsAreDrawn) {
    const double scale = GetParam().scale;
    AppProcess::Setup setup;
    setup.screen = "3840x2160x24";
    setup.scale = scale;
    setup.env = {{"QT_QUICK_BACKEND", "software"}};
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    Display* x = app.x().x();

    // Near the left and the right end of an item, halfway down (device pixels); and its top-left
    // and bottom-right corners, a few points in.
    struct Probe {
        const char* item;
        double fromLeft, fromTop, fromRight, fromBottom;
    };
    for (const Probe& p : {Probe{"trackpadButton", 8, -1, 8, -1}, Probe{"headerTile", 8, 8, 8, 8}}) {
        SCOPED_TRACE(p.item);
        const auto i = app.item(p.item);
        ASSERT_FALSE(i.is_null());
        ASSERT_TRUE(i.value("visible", false));
        const auto& r = i["rect"];
        const double left = r[0].get<double>(), top = r[1].get<double>();
        const double w = r[2].get<double>(), h = r[3].get<double>();
        const auto at = [&](double px, double py) {
            return pixel(x, static_cast<int>(px * scale), static_cast<int>(py * scale));
        };
        const double y1 = p.fromTop < 0 ? top + h / 2 : top + p.fromTop;
        const double y2 = p.fromBottom < 0 ? top + h / 2 : top + h - p.fromBottom;
        std::optional<Rgb> start, end;
        // The window paints a moment after the probe answers.
        AppProcess::waitFor(
            [&] {
                start = at(left + p.fromLeft, y1);
                end = at(left + w - p.fromRight, y2);
                return start && end && cyanish(*start) && violetish(*end);
            },
            5s);
        ASSERT_TRUE(start && end);
        EXPECT_TRUE(cyanish(*start)) << start->r << "," << start->g << "," << start->b;
        EXPECT_TRUE(violetish(*end)) << end->r << "," << end->g << "," << end->b;
    }
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(App, ScaledWindow,
                         ::testing::Values(Scaled{"Scale1", 1}, Scaled{"Scale1_25", 1.25},
                                           Scaled{"Scale1_5", 1.5}, Scaled{"Scale2", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrelin::test

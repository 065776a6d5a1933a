// What the X server holds of the real application's windows: the cyan-to-violet fills (the main
// button, the header's tile) at every scale the toolkit is run at with the software renderer, read
// back from the server's own picture of the screen, and the icon the windows carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    for (const Probe& p :
         {Probe{"trackpadButton", 8, -1, 8, -1}, Probe{"headerTile", 8, 8, 8, 8}}) {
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

// The icons a window carries for the window manager (_NET_WM_ICON: width, height, then ARGB
// pixels, one long each, for every size), by the window's title.
struct WindowIcon {
    int size = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t at(double fx, double fy) const {
        return argb[static_cast<size_t>(fy * size) * size + static_cast<size_t>(fx * size)];
    }
};

std::vector<WindowIcon> iconsOf(Display* d, const std::string& title) {
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom iconAtom = XInternAtom(d, "_NET_WM_ICON", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<WindowIcon> icons;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return icons;
    for (unsigned int k = 0; k < count && icons.empty(); ++k) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[k], name, 0, 256, False, utf8, &type, &format, &n,
                               &after, &data) != Success ||
            !data)
            continue;
        const bool match = std::string(reinterpret_cast<char*>(data), n) == title;
        XFree(data);
        if (!match) continue;
        data = nullptr;
        if (XGetWindowProperty(d, children[k], iconAtom, 0, 1 << 20, False, AnyPropertyType, &type,
                               &format, &n, &after, &data) != Success ||
            !data)
            continue;
        // Format 32 properties come as longs.
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i + 2 <= n;) {
            WindowIcon icon;
            icon.size = static_cast<int>(v[i]);
            const unsigned long pixels = v[i] * v[i + 1];
            if (v[i] != v[i + 1] || i + 2 + pixels > n) break;
            for (unsigned long p = 0; p < pixels; ++p)
                icon.argb.push_back(static_cast<std::uint32_t>(v[i + 2 + p]));
            icons.push_back(std::move(icon));
            i += 2 + pixels;
        }
        XFree(data);
    }
    if (children) XFree(children);
    return icons;
}

// The launcher's icon, not the desktop's generic picture: the gradient tile with the white dot of
// the ring at its centre.
TEST(WindowPixels, TheMainWindowCarriesTheApplicationIcon) {
    AppProcess app;
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    const auto icons = iconsOf(app.x().x(), "Varrelin");
    ASSERT_FALSE(icons.empty()) << "the main window carries no icon";
    int checked = 0;
    for (const WindowIcon& icon : icons) {
        if (icon.size < 32) continue;
        ++checked;
        SCOPED_TRACE(icon.size);
        const auto rgb = [](std::uint32_t c) {
            return Rgb{static_cast<int>((c >> 16) & 0xff), static_cast<int>((c >> 8) & 0xff),
                       static_cast<int>(c & 0xff)};
        };
        const Rgb centre = rgb(icon.at(0.5, 0.5));
        EXPECT_TRUE(centre.r > 230 && centre.g > 230 && centre.b > 230)
            << centre.r << "," << centre.g << "," << centre.b;
        EXPECT_TRUE(cyanish(rgb(icon.at(0.15, 0.15))));
        EXPECT_TRUE(violetish(rgb(icon.at(0.85, 0.85))));
        EXPECT_EQ(icon.at(0.01, 0.01) >> 24, 0u) << "the corner outside the tile is transparent";
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(App, ScaledWindow,
                         ::testing::Values(Scaled{"Scale1", 1}, Scaled{"Scale1_25", 1.25},
                                           Scaled{"Scale1_5", 1.5}, Scaled{"Scale2", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrelin::test

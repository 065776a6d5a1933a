// The front window at a point, as the X server stacks its top-level windows: windows made here
// with the properties a toolkit sets (process id, title, client-side shadows).
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, ...) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

#include "PrivateDesktop.h"
#include "platform/x11/X11Stacking.h"

using namespace varrelin;

namespace {

struct Display11 {
    explicit Display11(const std::string& name) : d(XOpenDisplay(name.c_str())) {}
    ~Display11() {
        if (d) XCloseDisplay(d);
    }
    ::Display* d;
};

// A mapped top-level window with a process id and a title, and _GTK_FRAME_EXTENTS when given.
Window topLevel(::Display* d, int x, int y, int w, int h, long pid, const char* title,
                const long* shadows = nullptr) {
    XSetWindowAttributes a{};
    a.override_redirect = True;  // no window manager moves it
    const Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    if (shadows) {
        XChangeProperty(d, win, XInternAtom(d, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(shadows), 4);
    }
    XMapWindow(d, win);
    return win;
}

TEST(X11Stacking, TheFrontWindowWithItsProcessTitleAndShadows) {
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    Display11 x(xvfb.display());
    ASSERT_TRUE(x.d);
    const long shadows[] = {20, 20, 10, 30};  // left, right, top, bottom
    topLevel(x.d, 100, 100, 600, 400, 1111, "Below");
    topLevel(x.d, 400, 300, 500, 300, 2222, "Dialog \u2014 on top", shadows);
    XSync(x.d, False);

    auto stacking = X11Stacking::open(xvfb.display());
    ASSERT_TRUE(stacking);
    const auto below = stacking->frontmostAt({150, 150});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->pid, 1111);
    EXPECT_EQ(below->title, "Below");
    EXPECT_EQ(below->frame, (Rect{100, 100, 600, 400}));
    EXPECT_FALSE(below->content);
    // Where both lie, the later one is on top; its content lies inside its shadows.
    const auto top = stacking->frontmostAt({500, 350});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->pid, 2222);
    EXPECT_EQ(top->title, "Dialog \u2014 on top");
    EXPECT_EQ(top->frame, (Rect{400, 300, 500, 300}));
    EXPECT_EQ(top->content, (Rect{420, 310, 460, 260}));
    EXPECT_FALSE(stacking->frontmostAt({1500, 900}));
}

}  // namespace

// Where other programs' AT-SPI extents lie on the desktop (their toolkit's scale, window-relative
// extents placed at their window), and which window sway shows at a point.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "platform/atspi/AtspiPlacement.h"
#include "platform/wayland/SwayWindows.h"

using namespace varrelin;

namespace {

// The name alone does not decide: GTK with a 4.x version counts as window relative, while GTK with
// an empty version, lower-case gtk 3.24 and the other toolkits do not.
TEST(AtspiPlacement, ToolkitsWithWindowRelativeExtents) {
    EXPECT_TRUE(atspiWindowRelativeToolkit("GTK", "4.8.3"));
    EXPECT_TRUE(atspiWindowRelativeToolkit("GTK", "4.12.0"));
    EXPECT_FALSE(atspiWindowRelativeToolkit("gtk", "3.24.38"));
    EXPECT_FALSE(atspiWindowRelativeToolkit("GTK", ""));
    EXPECT_FALSE(atspiWindowRelativeToolkit("Qt", "6.4.2"));
    EXPECT_FALSE(atspiWindowRelativeToolkit("Gecko", "153.9.0"));
}

// The scale comes from comparing the two sizes, so small differences must be tolerated. For the
// GTK 4 border case, 3342/1666 is about 2.006 and 1746/868 about 2.012, yet the answer must be 2.
// For another window's frame, 1000/300 and 400/800 disagree far too much, so there is no scale. A
// zero size gives no ratio at all.
TEST(AtspiPlacement, ScaleFromTheWindowsTwoFrames) {
    const struct {
        const char* what;
        Rect reported, device;
        std::optional<double> scale;
    } cases[] = {
        {"GTK 3 at GDK_SCALE=2", {277, 169, 1366, 742}, {554, 339, 2732, 1482}, 2.0},
        {"unscaled", {40, 60, 800, 600}, {40, 60, 800, 600}, 1.0},
        {"Qt at 1.5", {100, 100, 800, 600}, {150, 150, 1200, 900}, 1.5},
        {"an odd factor", {0, 0, 1000, 700}, {0, 0, 1300, 910}, 1.3},
        {"the window manager's frame reported", {95, 70, 1010, 735}, {100, 100, 1000, 700}, 1.0},
        {"GTK 4's border at scale 2", {0, 0, 1666, 868}, {0, 0, 3342, 1746}, 2.0},
        {"another window's frame", {0, 0, 300, 800}, {0, 0, 1000, 400}, std::nullopt},
        {"no size", {0, 0, 0, 0}, {0, 0, 1000, 400}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scale = atspiExtentsScale(c.reported, c.device);
        // Must be an ASSERT: once both sides agree on having a value, c.scale can be dereferenced
        // below whenever scale is set.
        ASSERT_EQ(scale.has_value(), c.scale.has_value());
        if (scale) {
            // The tolerance is far smaller than the border's effect on the ratio, so a raw 2.006
            // would fail here; the result has to settle on 2.
            EXPECT_NEAR(*scale, *c.scale, 1e-9);
        }
    }
}

TEST(AtspiPlacement, ScreenExtentsOnlyScale) {
    // GTK 3 at GDK_SCALE=2 on an X server: its window at X pixels (554,339) says (277,169).
    const auto p = atspiPlaceWindow({277, 169, 1366, 742}, {554, 339, 2732, 1482}, false);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->windowRelative);
    // Without window-relative extents no offset is added, only the factor: 300 * 2 = 600 and 200 *
    // 2 = 400.
    EXPECT_EQ(p->toDevice(Point{300, 200}), (Point{600, 400}));
    EXPECT_EQ(p->toDevice(Rect{300, 200, 25, 13}), (Rect{600, 400, 50, 26}));
    EXPECT_EQ(p->fromDevice({600, 400}), (Point{300, 200}));
    // An exact match cannot be asked for. Doubling the reported frame gives (554,338) and
    // 2732x1484, which is 1 off in y and 2 off in height from the device frame.
    EXPECT_LE(atspiPlacementMismatch(*p, {277, 169, 1366, 742}, {554, 339, 2732, 1482}), 4);
    // A frame whose scaled place is elsewhere is not that window.
    EXPECT_FALSE(atspiPlaceWindow({1000, 900, 200, 100}, {0, 0, 200, 100}, false));
}

TEST(AtspiPlacement, WindowExtentsStartAtTheWindowsCorner) {
    // gtk4-widget-factory on a bare X server: its X window is 1676x878 at the origin, it says
    // 1666x868, and its first check box (14,412) shows at (19,417).
    auto p = atspiPlaceWindow({0, 0, 1666, 868}, {0, 0, 1676, 878}, true);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->windowRelative);
    // The X window is 10 pixels wider and higher than the reported frame, which leaves a border of
    // 5 on each side: 14 + 5 = 19 and 412 + 5 = 417.
    EXPECT_EQ(p->toDevice(Point{14, 412}), (Point{19, 417}));
    // Elsewhere on the screen, and at scale 2.
    p = atspiPlaceWindow({0, 0, 1666, 868}, {300, 200, 1676, 878}, true);
    ASSERT_TRUE(p);
    // The window's corner and the border both count: 300 + 5 + 14 = 319 and 200 + 5 + 412 = 617.
    EXPECT_EQ(p->toDevice(Point{14, 412}), (Point{319, 617}));
    p = atspiPlaceWindow({0, 0, 800, 600}, {100, 50, 1620, 1220}, true);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->scale, 2);
    // At scale 2 the content is 1600x1200 in a 1620x1220 window, so the border is 10 device pixels
    // and is not scaled again: 100 + 10 + 2 * 10 = 130 and 50 + 10 + 2 * 20 = 100.
    EXPECT_EQ(p->toDevice(Point{10, 20}), (Point{130, 100}));
    EXPECT_EQ(p->fromDevice({130, 100}), (Point{10, 20}));
}

// Output HEADLESS-1 at the layout's origin: a tiled native window on the left, a tiled XWayland
// one on the right, a floating one over both, and a window on a workspace not shown.
const char* const kTree = R"({"type":"root","rect":{"x":0,"y":0,"width":1920,"height":1080},
 "nodes":[{"type":"output","name":"__i3","nodes":[]},
  {"type":"output","name":"HEADLESS-1","rect":{"x":0,"y":0,"width":1920,"height":1080},
   "nodes":[{"type":"workspace","name":"1","nodes":[
     {"type":"con","pid":10,"name":"Left","shell":"xdg_shell","visible":true,
      "rect":{"x":0,"y":0,"width":960,"height":1080},
      "window_rect":{"x":0,"y":0,"width":960,"height":1080},"nodes":[]},
     {"type":"con","pid":11,"name":"Right","shell":"xwayland","visible":true,
      "rect":{"x":960,"y":0,"width":960,"height":1080},
      "window_rect":{"x":0,"y":0,"width":960,"height":1080},"nodes":[]}],
    "floating_nodes":[
     {"type":"floating_con","pid":12,"name":"Dialog","shell":"xdg_shell","visible":true,
      "rect":{"x":500,"y":300,"width":400,"height":300},
      "window_rect":{"x":2,"y":24,"width":396,"height":274},"nodes":[]}]},
    {"type":"workspace","name":"2","nodes":[
     {"type":"con","pid":13,"name":"Hidden","shell":"xdg_shell","visible":false,
      "rect":{"x":0,"y":0,"width":1920,"height":1080},
      "window_rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[]}]}]}]})";

TEST(SwayWindows, TheFrontViewAtAPoint) {
    const auto views = parseSwayTree(kTree);
    // The tree holds four windows; the one with visible false is left out.
    ASSERT_EQ(views.size(), 3u);
    // At (600,400) the tiled left window and the floating dialog overlap, and the floating one
    // must win. (501,301) is inside the dialog's rect but outside its window_rect, so the point
    // falls through to the left window, pid 10.
    const struct {
        Point p;
        int pid;
    } cases[] = {{{600, 400}, 12}, {{100, 100}, 10}, {{1500, 100}, 11}, {{501, 301}, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x << "," << c.p.y);
        const auto v = swayViewAt(views, c.p);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->pid, c.pid);
    }
    const auto dialog = swayViewAt(views, {600, 400});
    // window_rect is relative to rect: 500 + 2 = 502 and 300 + 24 = 324, with the size taken from
    // window_rect.
    EXPECT_EQ(dialog->frame, (Rect{502, 324, 396, 274}));
    EXPECT_EQ(dialog->title, "Dialog");
    EXPECT_FALSE(dialog->xwayland);
    EXPECT_TRUE(swayViewAt(views, {1500, 100})->xwayland);
    // x = 2000 is past the right edge of the 1920 wide output, where no view lies.
    EXPECT_FALSE(swayViewAt(views, {2000, 100}));
}

// The window here also lacks name, shell and child lists, and must still give a view.
TEST(SwayWindows, FramesAreOnTheFirstOutputAndBadRepliesGiveNothing) {
    const auto views = parseSwayTree(R"({"type":"root","nodes":[
      {"type":"output","name":"DP-1","rect":{"x":1920,"y":0,"width":1920,"height":1080},
       "nodes":[{"type":"workspace","nodes":[{"type":"con","pid":5,"visible":true,
        "rect":{"x":2020,"y":100,"width":300,"height":200},
        "window_rect":{"x":0,"y":0,"width":300,"height":200}}]}]}]})");
    ASSERT_EQ(views.size(), 1u);
    // The output's origin is subtracted from the layout position: 2020 - 1920 = 100, while y stays
    // 100.
    EXPECT_EQ(views[0].frame, (Rect{100, 100, 300, 200}));
    // Three kinds of bad input: no JSON at all, valid JSON that is not an object, and a pid of the
    // wrong type. Each must give an empty list rather than an exception.
    EXPECT_TRUE(parseSwayTree("").empty());
    EXPECT_TRUE(parseSwayTree("[1,2]").empty());
    EXPECT_TRUE(parseSwayTree(R"({"nodes":[{"type":"con","pid":"x","visible":true}]})").empty());
}

// A stand-in for sway's IPC socket in a runtime folder, named as sway names it: it answers one
// GET_TREE request with `tree`.
class FakeSwaySocket {
  public:
    explicit FakeSwaySocket(const std::string& folder, std::string tree)
        : path_(folder + "/sway-ipc." + std::to_string(getuid()) + ".4242.sock"),
          tree_(std::move(tree)) {
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zeroed and the last byte is never written, so the path stays terminated; a
        // longer path would be cut off.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        ok_ = bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
              ::listen(listen_, 1) == 0;
        // The thread starts only once the socket listens, so the destructor has to check
        // joinable(). A client may connect before accept runs, as the backlog holds it.
        if (ok_) server_ = std::thread([this] { serve(); });
    }
    ~FakeSwaySocket() {
        // Wakes serve() if it still waits in accept because no client came; otherwise the join
        // below would block.
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        if (server_.joinable()) server_.join();
    }
    bool ok() const { return ok_; }
    uint32_t askedType() const { return type_; }

  private:
    void serve() {
        const int c = accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        // An IPC header is 14 bytes: the 6 byte magic, a 4 byte payload length and a 4 byte
        // message type, the numbers in host byte order.
        char header[14];
        if (read(c, header, sizeof header) == static_cast<ssize_t>(sizeof header) &&
            std::memcmp(header, "i3-ipc", 6) == 0) {
            // The type sits after magic and length, at 6 + 4 = 10. It is kept for askedType() and
            // echoed in the reply.
            std::memcpy(&type_, header + 10, 4);
            const uint32_t size = static_cast<uint32_t>(tree_.size());
            std::string reply = "i3-ipc";
            reply.append(reinterpret_cast<const char*>(&size), 4);
            reply.append(reinterpret_cast<const char*>(&type_), 4);
            reply += tree_;
            if (write(c, reply.data(), reply.size()) < 0) type_ = 0;
        }
        // One reply per connection: closing it here is what makes the test's second tree() call
        // fail.
        close(c);
    }

    std::string path_;
    std::string tree_;
    int listen_ = -1;
    bool ok_ = false;
    uint32_t type_ = 0;
    std::thread server_;
};

TEST(SwayWindows, TheTreeComesOverTheSocketInTheRuntimeFolder) {
    test::RuntimeDir runtime;
    ASSERT_FALSE(runtime.path().empty());
    // Declared after runtime, so it is destroyed first, while the folder still exists.
    FakeSwaySocket sway(runtime.path(), kTree);
    ASSERT_TRUE(sway.ok());
    // Without SWAYSOCK (a program sway did not start) the socket is found by its name.
    const char* saved = std::getenv("SWAYSOCK");
    // Copied because changing the environment can invalidate the pointer getenv returned;
    // afterwards saved serves only as a was-it-set flag.
    const std::string savedSock = saved ? saved : "";
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntimeDir = savedRuntime ? savedRuntime : "";
    unsetenv("SWAYSOCK");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto ipc = SwayIpc::connect();
    // Restored before the ASSERT on ipc, which would leave the test early and skip it.
    if (saved) setenv("SWAYSOCK", savedSock.c_str(), 1);
    if (savedRuntime) setenv("XDG_RUNTIME_DIR", savedRuntimeDir.c_str(), 1);
    ASSERT_TRUE(ipc);
    const auto tree = ipc->tree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(sway.askedType(), 4u);  // GET_TREE
    // The same three views as when kTree is parsed directly, so the body came through whole.
    EXPECT_EQ(parseSwayTree(*tree).size(), 3u);
    // Nothing listens there any more.
    EXPECT_FALSE(ipc->tree());
    // A path given by the caller is used as it is, and no socket exists there.
    EXPECT_FALSE(SwayIpc::connect(runtime.path() + "/none.sock"));
}

}  // namespace

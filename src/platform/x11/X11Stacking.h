#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/Point.h"

using xcb_connection_t = struct xcb_connection_t;

namespace varrelin {

// The top-level window a click at a point would reach, as the X server stacks them: its owner's
// process id (0 when the window does not tell), its frame in root-window pixels and its title
// (empty when it has none), and its frame without the shadows a client-side decorated window
// draws around itself (_GTK_FRAME_EXTENTS), where it says so.
struct TopWindow {
    int pid = 0;
    Rect frame;
    std::string title;
    std::optional<Rect> content;
};

// Reads the stacking order of top-level windows on a connection of its own: the window manager's
// _NET_CLIENT_LIST_STACKING, or the root's children in XQueryTree order when there is no window
// manager. Windows that are not viewable or take no input (an empty input shape, such as our
// click-through ring) are passed over. Use from one thread.
class X11Stacking {
  public:
    // None when the display cannot be opened. `displayName` empty means $DISPLAY.
    static std::unique_ptr<X11Stacking> open(const std::string& displayName = {});
    ~X11Stacking();
    X11Stacking(const X11Stacking&) = delete;
    X11Stacking& operator=(const X11Stacking&) = delete;

    // The frontmost window containing the point (root-window pixels); none where no window is.
    std::optional<TopWindow> frontmostAt(Point p);

  private:
    explicit X11Stacking(xcb_connection_t* c) : c_(c) {}
    // Interned once each: every lookup would otherwise ask the server for them again.
    uint32_t atomNamed(const char* name);
    xcb_connection_t* c_;
    std::map<std::string, uint32_t> atoms_;
};

}  // namespace varrelin

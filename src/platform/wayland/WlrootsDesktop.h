#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/Result.h"
#include "platform/WheelClicks.h"
#include "platform/wayland/WaylandConnection.h"
#include "services/DesktopEvents.h"

struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace varrelin {

// Posts input through a wlroots virtual pointer (sway, Hyprland, river, labwc, ...). One device is
// created for the whole session on a connection of its own: a device created, used once and
// destroyed delivers nothing. Points map onto the main output through the absolute-motion extent,
// so the compositor's own logical pixels and scale apply. Virtual pointers never appear under
// /dev/input, so the evdev monitor cannot mistake them for the user's mouse.
class WlrootsDesktop final : public DesktopEvents {
  public:
    // Or why not: there is no Wayland display or it offers no virtual pointer. `display` names
    // the socket (null: $WAYLAND_DISPLAY).
    static Result<std::unique_ptr<WlrootsDesktop>> connect(const char* display = nullptr);
    ~WlrootsDesktop() override;
    WlrootsDesktop(const WlrootsDesktop&) = delete;
    WlrootsDesktop& operator=(const WlrootsDesktop&) = delete;

    // The main output's size in logical pixels now: the screen points events are posted in. A
    // new mode, scale or rotation is taken in as the compositor announces it. Any thread.
    Size outputSize() const;

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    // Whole wheel clicks (remainders carried), as a wheel: Wayland clients scroll by the click
    // for a wheel source, and the same pixels then scroll as far as on X11.
    void postScroll(int32_t pixels) override;
    // The pointer cannot be moved without an event on Wayland.
    void warp(Point) override {}
    bool canPost() const override;

  private:
    WlrootsDesktop() = default;
    void moveTo(Point p, uint32_t time);

    mutable std::mutex mutex_;
    // Its output listeners change as events are read, also while the size is asked for.
    std::unique_ptr<WaylandConnection> wayland_;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    WheelClicks wheel_;
};

}  // namespace varrelin

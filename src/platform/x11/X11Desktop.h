#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DesktopEvents.h"
#include "platform/x11/WheelClicks.h"

using Display = struct _XDisplay;

namespace varrelin {

// Posts input through the XTEST extension on a connection of its own. Our events are recognisable
// by their source device, the server's XTEST device. Screen points are X pixels relative to the
// primary output's top-left corner. Safe to call from any thread.
class X11Desktop final : public DesktopEvents, public DisplayInfo {
  public:
    // None when the display cannot be opened or lacks XTEST. `displayName` null means $DISPLAY.
    static std::unique_ptr<X11Desktop> open(const char* displayName = nullptr);
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // X has no click count on the wire: the receiving toolkit counts clicks from their timing and
    // position, so `clicks` is not transmitted.
    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    // Whole wheel clicks (buttons 4 up, 5 down), WheelClicks::pixelsPerClick pixels each.
    void postScroll(int32_t pixels) override;
    void warp(Point p) override;
    bool canPost() const override { return true; }

    Size mainDisplaySize() const override;
    // X11 keeps no desktop-wide double-click interval; 0.4 s is what toolkits use without a
    // desktop theme. The application replaces it with its toolkit's value.
    double doubleClickInterval() const override { return 0.4; }
    std::optional<Point> cursorPosition() const override;

    // The primary output in root-window pixels (the whole screen when no output is primary).
    Rect mainDisplayBounds() const;
    std::string displayName() const;

  private:
    explicit X11Desktop(Display* dpy) : dpy_(dpy) {}
    Rect boundsLocked() const;
    Rect queryBoundsLocked() const;
    void moveLocked(Point p);

    Display* dpy_;
    mutable std::mutex mutex_;
    WheelClicks wheel_;
    mutable std::optional<Rect> cachedBounds_;
};

}  // namespace varrelin

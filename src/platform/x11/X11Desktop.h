#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/Result.h"
#include "platform/ScreenMapping.h"
#include "platform/WheelClicks.h"
#include "services/DesktopEvents.h"
#include "services/DisplayInfo.h"

using Display = struct _XDisplay;

namespace varrelin {

// Posts input through the XTEST extension on a connection of its own. Our events are recognisable
// by their source device, the server's XTEST device. Screen points are the toolkit's logical
// pixels relative to the primary output's top-left corner: X pixels divided by the scale the
// toolkit uses (1 unless told by useScaleOf). Safe to call from any thread.
class X11Desktop final : public DesktopEvents, public DisplayInfo {
  public:
    // Or why not: the display cannot be opened or lacks XTEST. `displayName` null means $DISPLAY.
    static Result<std::unique_ptr<X11Desktop>> open(const char* displayName = nullptr);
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

    // The primary output in points.
    Size mainDisplaySize() const override;
    double devicePixelRatio() const override;
    // X11 keeps no desktop-wide double-click interval; 0.4 s is what toolkits use without a
    // desktop theme. The application takes its toolkit's value instead.
    double doubleClickInterval() const override { return 0.4; }
    std::optional<Point> cursorPosition() const override;

    // Points are converted with the device-pixel ratio `source` reports at each call (it must
    // outlive this object); without one a point is an X pixel.
    void useScaleOf(const DisplayInfo& source) { scaleSource_ = &source; }
    // The primary output in root-window pixels (the whole screen when no output is primary).
    Rect mainDisplayBounds() const;
    // Points to X pixels and back, for the primary output as it is now.
    ScreenMapping mapping() const;
    std::string displayName() const;

  private:
    explicit X11Desktop(Display* dpy) : dpy_(dpy) {}
    Rect boundsLocked() const;
    Rect queryBoundsLocked() const;
    ScreenMapping mappingLocked() const;
    void moveLocked(Point p);

    Display* dpy_;
    mutable std::mutex mutex_;
    WheelClicks wheel_;
    mutable std::optional<Rect> cachedBounds_;
    const DisplayInfo* scaleSource_ = nullptr;
};

}  // namespace varrelin

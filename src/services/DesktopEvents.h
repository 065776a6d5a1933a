#pragma once

#include <cstdint>
#include <optional>

#include "common/Point.h"

namespace varrelin {

// Mouse event kinds, numbered as the engine's event log and replay output know them.
enum class MouseEventType {
    leftDown = 1,
    leftUp = 2,
    rightDown = 3,
    rightUp = 4,
    moved = 5,
    leftDragged = 6
};
enum class MouseButton { left = 0, right = 1 };

// The desktop's input-injection service. Every event posted here must be recognisable as ours by
// the input monitors (XTEST source device on X11, our own uinput device on Wayland). Points are
// screen points of the main display, origin top left. Called only from the mouse output queue.
class DesktopEvents {
  public:
    virtual ~DesktopEvents() = default;
    // One mouse event at p; clicks is the click state (1, 2 for a double click, ...).
    virtual void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) = 0;
    // One vertical scroll of `pixels` (positive scrolls up, as a wheel turned away from the user).
    virtual void postScroll(int32_t pixels) = 0;
    // Moves the cursor without posting an event; used when posting is not allowed.
    virtual void warp(Point p) = 0;
    // Whether events can be posted at all (input permission).
    virtual bool canPost() const = 0;
};

// Geometry and preferences of the desktop.
class DisplayInfo {
  public:
    virtual ~DisplayInfo() = default;
    // Size of the main display in screen points (the toolkit's device-independent pixels).
    virtual Size mainDisplaySize() const = 0;
    // Device pixels per screen point on the main display (2 on a screen scaled to 200 %).
    virtual double devicePixelRatio() const { return 1.0; }
    // The user's double-click interval in seconds.
    virtual double doubleClickInterval() const = 0;
    // Where the cursor is now, when the desktop tells.
    virtual std::optional<Point> cursorPosition() const = 0;
};

// The user's real input, as seen by the input monitors.
class UserInput {
  public:
    virtual ~UserInput() = default;
    // Seconds since the user last pressed a key anywhere; a large number when never.
    virtual double secondsSinceLastKeyDown() const = 0;
};

}  // namespace varrelin

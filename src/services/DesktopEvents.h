#pragma once

#include <cstdint>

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

}  // namespace varrelin

#pragma once

#include <optional>

#include "common/Point.h"

namespace varrelin {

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

}  // namespace varrelin

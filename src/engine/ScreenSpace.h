#pragma once

#include "common/Point.h"
#include "mapping/PointerMapping.h"
#include "services/DisplayInfo.h"

namespace varrelin {

// The main display's screen and the mapping of hand positions onto it, as the gesture components
// need them. Runs on the engine queue only (the mapping changes there).
class ScreenSpace {
  public:
    ScreenSpace(const DisplayInfo& display, const PointerMapping& pointer)
        : display_(display), pointer_(pointer) {}

    // p clamped onto the main display.
    Point clamp(Point p) const;
    // A hand position fed through the mapping as if it were the fingertip, in screen points (not
    // clamped): used for knuckle-based points.
    Point screenOf(Point knuckles, Point dir) const;
    // Whether a direct-pointing calibration is installed.
    bool directCalibration() const;

  private:
    const DisplayInfo& display_;
    const PointerMapping& pointer_;
};

}  // namespace varrelin

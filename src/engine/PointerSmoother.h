#pragma once

#include <optional>

#include "common/Point.h"
#include "common/SharedFigure.h"
#include "engine/OneEuro.h"

namespace varrelin {

// Turns the shaky mapped fingertip into a steady pointer: one-euro filter, precision stage
// (slow hands move the pointer less), tremor estimate, leash (movements below the tremor are
// absorbed) and speed estimate. Also the release-offset blend that lets the pointer drift back
// onto the fingertip after a press or scroll, and the seed/re-anchor points of the chain.
// All positions are screen points; engine queue only.
class PointerSmoother {
  public:
    OneEuro filter;      // hovering
    OneEuro dragFilter;  // dragging
    std::optional<Point> lastSmooth;
    double lastSmoothT = 0;
    Point precisePos{0, 0};
    // Also read by the periodic timing line on the main thread.
    SharedFigure jitterPx = 4;
    SharedFigure leashRadius = 6;
    Point leashPos{0, 0};
    Point rawCursor{0, 0};
    double cursorSpeed = 0;
    double lastCursorT = 0;
    Point releaseOffset{0, 0};
    double releaseT = 0;

    // Filter parameters for a steadiness setting s (0..1) and the mapping's gain.
    static double minCutoffFor(double s) { return 4 + (0.8 - 4) * s; }
    static double betaFor(double s, double mapGain);
    // Gives both filters the parameters; never resets them.
    void configure(double smoothing, double mapGain);

    // Adds the fading release offset to the mapped point m.
    Point blend(Point m, double t);

    // One hover frame: target T, mapped point M, frame time t. direct: a direct-pointing
    // calibration is stored (no precision stage). Leaves the result in rawCursor.
    void chain(Point T, Point M, double t, bool direct, double smoothing);

    // Entering hover: restarts the chain at m0. Returns the starting pointer position.
    Point seed(Point m0, double t);

    // End of a press, drag or scroll: the chain continues from cursor, and the difference to
    // the fingertip m0 fades out over 0.35 s.
    void reanchor(Point cursor, Point m0, double t);
};

}  // namespace varrelin

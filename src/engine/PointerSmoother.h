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

    // A press starts here: the drag filter restarts at the lock point p.
    void startDrag(Point p, double t);
    // One dragging frame: the drag filter's output for the target p.
    Point dragStep(Point p, double t) { return dragFilter_.filter(p, t); }
    // The pointer drifts from the fingertip plus offset back onto the fingertip over 0.35 s.
    void startRelease(Point offset, double t) {
        releaseOffset_ = offset;
        releaseT_ = t;
    }
    // Forgets the hover filter's history (e.g. after calibration); the next point passes as is.
    void restartHover() { filter_.reset(); }

    const OneEuro& filter() const { return filter_; }
    const OneEuro& dragFilter() const { return dragFilter_; }
    // The last smoothed fingertip, none right after a (re)start of the chain.
    const std::optional<Point>& lastSmooth() const { return lastSmooth_; }
    Point precisePos() const { return precisePos_; }
    Point leashPos() const { return leashPos_; }
    Point rawCursor() const { return rawCursor_; }
    double cursorSpeed() const { return cursorSpeed_; }
    Point releaseOffset() const { return releaseOffset_; }
    // Safe to call from the main thread while the engine queue runs the chain.
    double jitterPx() const { return jitterPx_.load(); }
    double leashRadius() const { return leashRadius_.load(); }

  private:
    OneEuro filter_;      // hovering
    OneEuro dragFilter_;  // dragging
    std::optional<Point> lastSmooth_;
    double lastSmoothT_ = 0;
    Point precisePos_{0, 0};
    // Also read by the periodic timing line on the main thread.
    SharedFigure jitterPx_ = 4;
    SharedFigure leashRadius_ = 6;
    Point leashPos_{0, 0};
    Point rawCursor_{0, 0};
    double cursorSpeed_ = 0;
    double lastCursorT_ = 0;
    Point releaseOffset_{0, 0};
    double releaseT_ = 0;
};

}  // namespace varrelin

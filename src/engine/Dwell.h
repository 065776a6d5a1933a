#pragma once

#include <optional>

#include "common/Point.h"

namespace varrelin {

class Settings;

// Dwell to click: a pointer held still long enough clicks where it rests, for hands that cannot
// pinch reliably. It decides only when and where; the gesture machine does the clicking. Runs
// on the engine queue only.
//
// A dwell begins where the hand points (the smoothed pointer, carried on past the screen's edge
// where the hand points beyond it) and runs while that stays within the dwell radius; it clicks
// where the pointer is shown then. Once it has clicked (or any other click has happened),
// nothing more is clicked until the hand has left the radius of that click, so resting on a
// button never clicks it twice.
class Dwell {
  public:
    explicit Dwell(const Settings& settings) : settings_(settings) {}

    // One pointing frame with control on at time t: where the hand points and where the pointer
    // is shown (they differ where the screen's edge holds the pointer); lastClickT is the time of
    // the latest synthetic click of any kind. Returns where to click when the dwell completes:
    // the pointer.
    std::optional<Point> step(Point hand, Point pointer, double t, double lastClickT);
    // The hand stopped pointing, was lost, the user took the mouse or keyboard, control went off
    // or a calibration began: the running dwell ends and the next one starts afresh.
    void cancel();

    // 0..1 for the ring's arc: fills from a short lead-in after the dwell began until it clicks.
    double progress(double t) const;
    // The arc when it differs from the one last returned here (it only changes while the pointer
    // rests, when the glide posts no ring of its own).
    std::optional<double> arcChange(double t);
    bool enabled() const;
    // The settings as used; Settings keeps them inside the window's ranges, whatever the store
    // holds.
    double seconds() const;
    double radius() const;

  private:
    const Settings& settings_;
    std::optional<Point> anchor_;       // where the hand pointed when the running dwell began
    double anchorT_ = 0;                // when it began
    std::optional<Point> latch_;        // the last click: nothing until the hand leaves it
    std::optional<double> seenClickT_;  // the latest click already accounted for
    double shownArc_ = 0;
};

}  // namespace varrelin

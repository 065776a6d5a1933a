#include "engine/Dwell.h"

#include <algorithm>

#include "common/Math.h"
#include "settings/Settings.h"

namespace varrelin {

namespace {
// The arc stays empty for the first moment of a dwell, so a pointer that merely passes by
// does not flicker it.
double leadIn(double seconds) {
    return std::min(0.15, seconds / 4);
}
}  // namespace

bool Dwell::enabled() const {
    return settings_.dwellClick;
}

double Dwell::seconds() const {
    return settings_.dwellSeconds;
}

double Dwell::radius() const {
    return settings_.dwellRadius;
}

std::optional<Point> Dwell::step(Point hand, Point pointer, double t, double lastClickT) {
    const double r = radius();
    if (!seenClickT_) seenClickT_ = lastClickT;  // clicks before the first step are not ours
    if (lastClickT > *seenClickT_) {
        // A click just happened (a pinch, a knock or our own): the hand is on it.
        seenClickT_ = lastClickT;
        latch_ = hand;
        anchor_.reset();
    }
    if (latch_) {
        if (hypot(hand - *latch_) <= r) return std::nullopt;
        latch_.reset();
    }
    if (!anchor_ || hypot(hand - *anchor_) > r) {
        anchor_ = hand;
        anchorT_ = t;
        return std::nullopt;
    }
    if (t - anchorT_ < seconds()) return std::nullopt;
    // Where the pointer is shown, so that it does not jump for the click.
    anchor_.reset();
    latch_ = hand;
    seenClickT_ = t;  // the click posted now is this one
    return pointer;
}

void Dwell::cancel() {
    anchor_.reset();
}

double Dwell::progress(double t) const {
    if (!anchor_ || !enabled()) return 0;
    const double s = seconds(), lead = leadIn(s);
    return clamp((t - anchorT_ - lead) / (s - lead), 0, 1);
}

std::optional<double> Dwell::arcChange(double t) {
    const double arc = progress(t);
    if (arc == shownArc_) return std::nullopt;
    shownArc_ = arc;
    return arc;
}

}  // namespace varrelin

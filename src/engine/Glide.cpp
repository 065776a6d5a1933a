#include "engine/Glide.h"

#include <algorithm>

namespace varrelin {

void Glide::setGlide(Point p, double t, bool dragging) {
    if (prev_ && active_ && dragging == dragging_ && t - t_ < 0.15) {
        const Point u = (p - *prev_) * (1.0 / std::max(t - t_, 1.0 / 120.0));
        vel_ = vel_ * 0.5 + u * 0.5;
    } else {
        // A fresh start, a switch between hover and drag, or a long gap.
        vel_ = {0, 0};
    }
    // Presses, releases and warps move the pointer without the glide, and while control is off
    // its ticks post nothing: after an idle spell the first tick shows the target even where the
    // glide itself last left the pointer.
    if (!active_) lastMode_.reset();
    prev_ = p;
    settling_ = false;
    target_ = p;
    t_ = t;
    active_ = true;
    dragging_ = dragging;
    if (!running_) {
        running_ = true;
        if (timer_) timer_->resume();
    }
}

std::optional<Glide::Post> Glide::tick(double now, double userPointerT,
                                       const std::function<Point(Point)>& clampToScreen) {
    if (!active_) {
        if (timer_) timer_->suspend();
        running_ = false;
        return std::nullopt;
    }
    // No new target for 0.2 s: stop; the timer is suspended on the next tick.
    if (now - t_ > 0.2) {
        active_ = false;
        return std::nullopt;
    }
    if (now - userPointerT < 1.5) {
        active_ = false;
        return std::nullopt;
    }
    // The lead past the frame is a guess; after a jump (the hand found again, a pose change) the
    // velocity estimate is huge, and a press lands at the target, not at the guess.
    Point lead = vel_ * std::min(now - t_, 1.0 / 60.0);
    if (const double d = hypot(lead); d > kMaxLead) lead = lead * (kMaxLead / d);
    const Point p = clampToScreen(target_ + lead);
    if (settling_) active_ = settling_ = false;  // this post is the last
    if (hypot(p - lastPosted_) < 0.5 && lastMode_ && *lastMode_ == mode_) return std::nullopt;
    lastPosted_ = p;
    lastMode_ = mode_;
    return Post{p, mode_, dragging_};
}

}  // namespace varrelin

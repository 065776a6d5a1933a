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
    prev_ = p;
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
    const Point p = clampToScreen(target_ + vel_ * std::min(now - t_, 1.0 / 60.0));
    if (hypot(p - lastPosted_) < 0.5 && lastMode_ && *lastMode_ == mode_) return std::nullopt;
    lastPosted_ = p;
    lastMode_ = mode_;
    return Post{p, mode_, dragging_};
}

}  // namespace varrelin

/*
 * Converts finger lift into scroll amounts. start records the neutral height; step smooths the
 * lift, has deflection normalise it, derives a speed and adds up the distance until whole pixels
 * can be sent. start must come first, because step measures from its height and time.
 */
#include "engine/Scroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/Format.h"
#include "common/Math.h"

namespace varrelin {

Scroller::Scroller(const Settings& settings, const ControlState& control, Glide& glide,
                   Mouse& mouse, LogLine log)
    : settings_(settings), control_(control), glide_(glide), mouse_(mouse), log_(std::move(log)) {}

double Scroller::deflection(double smoothed, double neutral) {
    const double r = smoothed - neutral;
    // For neutral 0.5, room is 0.4 and dead 0.07, so a lift of 0.7 gives 0.13 / 0.33, about 0.39.
    // The floor of 0.12 keeps the divisor positive for a high neutral.
    const double room = std::max(0.9 - neutral, 0.12);  // how far the fingers can still rise
    const double dead = std::min(0.35 * room, 0.07);
    double v = 0;
    if (r > dead) {
        v = (r - dead) / (room - dead);
    } else if (r < -0.07) {
        v = (r + 0.07) / 0.45;
    }
    return clamp(v, -1, 1);
}

void Scroller::start(GestureFrame& fr) {
    glide_.settle();
    noScrollFrames_ = 0;
    log_(format("scroll start lift=%.2f", fr.f.fingerLift));
    liftNeutral_ = liftSmoothed_ = fr.f.fingerLift;
    scrollVel_ = 0;
    scrollAccum_ = 0;
    lastScrollT_ = fr.t;
    fr.label = "Scrolling";
    fr.mode = OverlayMode::scroll;
}

bool Scroller::step(GestureFrame& fr, Pose pose) {
    const auto& f = fr.f;
    const bool shape = std::abs(f.reach[0] - f.reach[1]) < 0.35 && f.pinch > 0.9 * fr.th.up &&
                       f.reach[2] < 1.35 && pose != Pose::point;
    // Pointing again ends scrolling at once; any other loss of the shape after five frames.
    if (pose == Pose::point || fr.raw == Pose::point) {
        // The increment below then reaches five at once, unless the shape still holds and resets
        // the count.
        noScrollFrames_ = std::max(noScrollFrames_, 4);
    }
    if (shape) {
        noScrollFrames_ = 0;
    } else if (++noScrollFrames_ >= 5) {
        scrollVel_ = 0;
        fr.label = "Pointing";
        fr.mode = OverlayMode::hover;
        return false;
    }

    // After a long gap between frames at most 0.1 s is counted, which prevents a jump.
    const double dt = clamp(fr.t - lastScrollT_, 1.0 / 60.0, 0.1);
    lastScrollT_ = fr.t;
    liftSmoothed_ = 0.5 * liftSmoothed_ + 0.5 * f.fingerLift;
    const double v = deflection(liftSmoothed_, liftNeutral_);
    // The sign is applied separately because pow of a negative base with exponent 1.5 is not a
    // number. At scroll speed 1, a deflection of 0.25 gives 187.5 pixels per second.
    const double target = (v < 0   ? -1
                           : v > 0 ? 1
                                   : 0) *
                          std::pow(std::abs(v), 1.5) * 1500 * settings_.scrollSpeed;
    scrollVel_ = 0.3 * target + 0.7 * scrollVel_;
    scrollAccum_ += (settings_.reverseScroll ? -dt : dt) * scrollVel_;

    const double n = std::trunc(scrollAccum_);
    if (n != 0) {
        if (control_.engineControl) {
            mouse_.scroll(static_cast<std::int32_t>(clamp(n, -400, 400)));
        }
        // Subtracts all of n even if control is off or the clamp cut it, so no backlog is posted
        // later.
        scrollAccum_ -= n;
    }

    if (std::abs(scrollVel_) < 30) {
        fr.label = "Scroll ready \u2014 bend fingers down / raise up";
    } else {
        fr.label = scrollVel_ >= 0 ? "Scrolling up" : "Scrolling down";
    }
    fr.mode = OverlayMode::scroll;
    return true;
}

}  // namespace varrelin

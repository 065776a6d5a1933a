#include "engine/Scroller.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "common/Math.h"
#include "engine/Engine.h"

namespace varrelin {

double Scroller::deflection(double smoothed, double neutral) {
    const double r = smoothed - neutral;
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

void Scroller::start(Engine& e, GestureFrame& fr) {
    e.glide.stop();
    e.gesture.gstate = GestureState::scrolling;
    noScrollFrames = 0;
    e.log(format("scroll start lift=%.2f", fr.f.fingerLift));
    liftNeutral = liftSmoothed = fr.f.fingerLift;
    scrollVel = 0;
    scrollAccum = 0;
    lastScrollT = fr.t;
    fr.label = "Scrolling";
    fr.mode = OverlayMode::scroll;
}

void Scroller::step(Engine& e, GestureFrame& fr) {
    const auto& f = fr.f;
    const Pose pose = e.gesture.pose;
    const bool shape = std::abs(f.reach[0] - f.reach[1]) < 0.35 && f.pinch > 0.9 * fr.th.up &&
                       f.reach[2] < 1.35 && pose != Pose::point;
    // Pointing again ends scrolling at once; any other loss of the shape after five frames.
    if (pose == Pose::point || fr.raw == Pose::point) noScrollFrames = std::max(noScrollFrames, 4);
    if (shape) {
        noScrollFrames = 0;
    } else if (++noScrollFrames >= 5) {
        end(e, fr);
        return;
    }

    const double dt = clamp(fr.t - lastScrollT, 1.0 / 60.0, 0.1);
    lastScrollT = fr.t;
    liftSmoothed = 0.5 * liftSmoothed + 0.5 * f.fingerLift;
    const double v = deflection(liftSmoothed, liftNeutral);
    const double target = (v < 0   ? -1
                           : v > 0 ? 1
                                   : 0) *
                          std::pow(std::abs(v), 1.5) * 1500 * e.settings.scrollSpeed;
    scrollVel = 0.3 * target + 0.7 * scrollVel;
    scrollAccum += (e.settings.reverseScroll ? -dt : dt) * scrollVel;

    const double n = std::trunc(scrollAccum);
    if (n != 0) {
        if (e.control.controlEnabled) {
            e.mouse().scroll(static_cast<std::int32_t>(clamp(n, -400, 400)));
        }
        scrollAccum -= n;
    }

    if (std::abs(scrollVel) < 30) {
        fr.label = "Scroll ready \u2014 bend fingers down / raise up";
    } else {
        fr.label = scrollVel >= 0 ? "Scrolling up" : "Scrolling down";
    }
    fr.mode = OverlayMode::scroll;
}

void Scroller::end(Engine& e, GestureFrame& fr) {
    auto& g = e.gesture;
    g.gstate = GestureState::hover;
    scrollVel = 0;
    e.smoother.reanchor(g.cursor, fr.m0, fr.t);
    e.press.approach.reset();
    g.history.clear();
    g.pose = g.candidatePose = Pose::other;
    g.candidateFrames = 0;
    fr.label = "Pointing";
    fr.mode = OverlayMode::hover;
}

}  // namespace varrelin

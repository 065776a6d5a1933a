#include "engine/Glide.h"

#include <algorithm>

namespace varrelin {

void Glide::setGlide(Point p, double t, bool dragging) {
    if (glidePrev && glideActive && dragging == glideDragging && t - glideT < 0.15) {
        const Point u = (p - *glidePrev) * (1.0 / std::max(t - glideT, 1.0 / 120.0));
        glideVel = glideVel * 0.5 + u * 0.5;
    } else {
        // A fresh start, a switch between hover and drag, or a long gap.
        glideVel = {0, 0};
    }
    glidePrev = p;
    glideTarget = p;
    glideT = t;
    glideActive = true;
    glideDragging = dragging;
    if (!glideRunning) {
        glideRunning = true;
        if (glideTimer) glideTimer->resume();
    }
}

std::optional<Glide::Post> Glide::tick(double now, double userPointerT,
                                       const std::function<Point(Point)>& clampToScreen) {
    if (!glideActive) {
        if (glideTimer) glideTimer->suspend();
        glideRunning = false;
        return std::nullopt;
    }
    // No new target for 0.2 s: stop; the timer is suspended on the next tick.
    if (now - glideT > 0.2) {
        glideActive = false;
        return std::nullopt;
    }
    if (now - userPointerT < 1.5) {
        glideActive = false;
        return std::nullopt;
    }
    const Point p = clampToScreen(glideTarget + glideVel * std::min(now - glideT, 1.0 / 60.0));
    if (hypot(p - lastPosted) < 0.5 && lastGlideMode && *lastGlideMode == glideMode) {
        return std::nullopt;
    }
    lastPosted = p;
    lastGlideMode = glideMode;
    return Post{p, glideMode, glideDragging};
}

}  // namespace varrelin

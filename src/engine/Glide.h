#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "common/Point.h"
#include "common/TaskQueue.h"
#include "engine/GestureState.h"
#include "services/RingOverlay.h"

namespace varrelin {

// Carries the pointer between camera frames at 120 Hz: each new target comes with a velocity
// estimate, and ticks place the pointer up to 1/60 s along it past the frame, then wait. The
// timer runs only while something glides. Engine queue only.
class Glide {
  public:
    std::unique_ptr<RepeatingTimer> glideTimer;  // created suspended at boot
    bool glideRunning = false;
    bool glideActive = false;
    bool glideDragging = false;
    Point glideTarget{0, 0};
    Point glideVel{0, 0};
    double glideT = 0;
    std::optional<Point> glidePrev;
    OverlayMode glideMode = OverlayMode::hover;
    Point lastPosted{-1, -1};
    std::optional<OverlayMode> lastGlideMode;

    // A new target p for frame time t; resumes the timer if it was idle.
    void setGlide(Point p, double t, bool dragging);

    // What one tick asks of the engine.
    struct Post {
        Point p;
        OverlayMode mode;
        bool dragging;
    };
    // One tick at time now. userPointerT: the latest real pointer event. Returns the position
    // to post (ring and pointer) or none when nothing is to be posted.
    std::optional<Post> tick(double now, double userPointerT,
                             const std::function<Point(Point)>& clampToScreen);
};

}  // namespace varrelin

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "common/Point.h"
#include "common/TaskQueue.h"
#include "engine/GestureState.h"
#include "services/OverlayController.h"

namespace varrelin {

// Carries the pointer between camera frames at 120 Hz: each new target comes with a velocity
// estimate, and ticks place the pointer up to 1/60 s along it past the frame (never more than
// kMaxLead points), then wait. The timer runs only while something glides. Runs on the engine queue
// only.
class Glide {
  public:
    // The timer that calls tick(), created suspended; the glide resumes and suspends it.
    void attachTimer(std::unique_ptr<RepeatingTimer> timer) { timer_ = std::move(timer); }
    void detachTimer() { timer_.reset(); }

    // A new target p for frame time t; resumes the timer if it was idle.
    void setGlide(Point p, double t, bool dragging);
    // Lets go of the pointer: nothing more is posted until the next target.
    void stop() { active_ = false; }
    // Lets go of the pointer where the hand came to rest: the next tick brings a pointer carried
    // past the target on a guess back onto it (where the ring is shown), then the glide stops.
    void settle() {
        vel_ = {0, 0};
        settling_ = active_;
    }
    // The pointer jumps to the current target instead of gliding past it.
    void dropVelocity() { vel_ = {0, 0}; }
    // The ring's look for the following ticks.
    void setMode(OverlayMode mode) { mode_ = mode; }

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

    bool active() const { return active_; }
    bool running() const { return running_; }
    bool hasTimer() const { return timer_ != nullptr; }
    bool timerRunning() const { return timer_ && timer_->isRunning(); }
    Point velocity() const { return vel_; }
    Point lastPosted() const { return lastPosted_; }

    // How far past the latest target the pointer may be carried, in points.
    static constexpr double kMaxLead = 20;

  private:
    std::unique_ptr<RepeatingTimer> timer_;
    bool running_ = false;
    bool active_ = false;
    bool settling_ = false;
    bool dragging_ = false;
    Point target_{0, 0};
    Point vel_{0, 0};
    double t_ = 0;
    std::optional<Point> prev_;
    OverlayMode mode_ = OverlayMode::hover;
    Point lastPosted_{-1, -1};
    std::optional<OverlayMode> lastMode_;
};

}  // namespace varrelin

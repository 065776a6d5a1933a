#pragma once

#include "analysis/Pose.h"
#include "engine/ControlState.h"
#include "engine/GestureFrame.h"
#include "engine/Glide.h"
#include "engine/LogLine.h"
#include "engine/Mouse.h"
#include "settings/Settings.h"

namespace varrelin {

// Two raised fingers scroll: raising them above the height they had at the start scrolls up,
// bending them down scrolls down. Only whole pixels are posted; fractions carry over. The gesture
// machine owns the scrolling state; this tells it when the shape is gone. Runs on the engine queue
// only.
class Scroller {
  public:
    Scroller(const Settings& settings, const ControlState& control, Glide& glide, Mouse& mouse,
             LogLine log);

    // Normalised deflection -1..1 of a smoothed lift from the neutral height.
    static double deflection(double liftSmoothed, double liftNeutral);

    // Hover saw two raised fingers: scrolling starts from this frame's finger height.
    void start(GestureFrame& fr);
    // One scrolling frame; pose is the debounced pose. Returns false when the frame ended
    // scrolling (the fingers left the shape).
    bool step(GestureFrame& fr, Pose pose);

    double liftNeutral() const { return liftNeutral_; }
    double scrollVel() const { return scrollVel_; }  // pixels per second, positive scrolls up
    double scrollAccum() const { return scrollAccum_; }
    int noScrollFrames() const { return noScrollFrames_; }

  private:
    const Settings& settings_;
    const ControlState& control_;
    Glide& glide_;
    Mouse& mouse_;
    LogLine log_;

    double liftNeutral_ = 0;
    double liftSmoothed_ = 0;
    double scrollVel_ = 0;
    double lastScrollT_ = 0;
    double scrollAccum_ = 0;
    int noScrollFrames_ = 0;
};

}  // namespace varrelin

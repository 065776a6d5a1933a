#pragma once

#include <optional>
#include <string>

#include "tracking/HandPoseDetector.h"

namespace varrelin {

// The trackingQuality setting: which models the detector runs.
enum class TrackingQuality {
    automatic,  // the full models where one tracked hand costs under a fifth of a core
    fast,       // the lite models
    accurate,   // the full models
};

// Decides the detector's models for a TrackingQuality. For `automatic` it measures what one
// tracked hand costs, first with the lite models and then, unless they alone take too much, with
// the full ones, and keeps the full models when a frame with one hand costs less than
// `coreShare` of a core at the camera's frame rate. Pure logic: the tracker feeds it each
// detection's CPU time and applies what it asks for.
class ModelChooser {
  public:
    // Frames with exactly one hand measured per model set; the first few after a switch are
    // passed over (the new models warm up).
    static constexpr int sampleFrames = 30;
    static constexpr int warmUpFrames = 3;
    static constexpr double coreShare = 0.2;

    // What the tracker should do now: switch to `use` (when set) and log `log` (when not empty).
    struct Step {
        std::optional<ModelSet> use;
        std::string log;
    };

    // A new setting (also the first one). `running`: the models the detector runs now.
    Step choose(TrackingQuality quality, ModelSet running);
    // One detection with `hands` hands that cost `cpuSeconds`, the camera delivering `fps`
    // frames a second.
    Step detected(int hands, double cpuSeconds, double fps);
    // The detector could not switch to `wanted` (why: `reason`); it keeps what it runs.
    Step refused(ModelSet wanted, const std::string& reason);

    TrackingQuality quality() const { return quality_; }
    // Whether `automatic` is still measuring.
    bool measuring() const { return phase_ == Phase::lite || phase_ == Phase::full; }

  private:
    enum class Phase { decided, lite, full };
    void startPhase(Phase phase);

    TrackingQuality quality_ = TrackingQuality::fast;
    Phase phase_ = Phase::decided;
    int seen_ = 0;  // one-hand frames in this phase, warm-up included
    int measured_ = 0;
    double cpuSum_ = 0;
    double fpsSum_ = 0;
    double liteMs_ = 0;  // what the lite models cost, once measured
};

const char* modelSetName(ModelSet set);

}  // namespace varrelin

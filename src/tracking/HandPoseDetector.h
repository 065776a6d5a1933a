#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tracking/HandSample.h"
#include "tracking/Image.h"

namespace varrelin {

// One joint as a detector reports it: normalised to the image with the origin at the bottom left,
// the image not mirrored; confidence in 0..1.
struct DetectedJoint {
    double x = 0;
    double y = 0;
    float confidence = 0;
};

enum class Handedness { unknown, left, right };

// The detector's models: the lite ones cost about half as much per frame; the full ones find and
// name a few more hands right.
enum class ModelSet { lite, full };

// One detected hand. joints is indexed like JointName; an absent entry was not reported.
// pointsReadable false means the hand's points could not be read at all.
struct DetectedHand {
    std::array<std::optional<DetectedJoint>, kJointCount> joints{};
    Handedness handedness = Handedness::unknown;
    bool pointsReadable = true;
};

// Finds up to two hands in a frame. Stateful: a detector may follow the hands it found in the
// previous frame, so one instance serves one stream of frames. Called on one thread at a time.
class HandPoseDetector {
  public:
    virtual ~HandPoseDetector() = default;
    // The hands in the frame, or none when detection failed.
    virtual std::optional<std::vector<DetectedHand>> detect(const Image& frame) = 0;
    // Forgets tracked hands, e.g. when the stream restarts.
    virtual void reset() {}
    // Whether this detector can run the other model set at all (the camera's can; those made for
    // tools and replays keep theirs, so that they give the same output on every machine).
    virtual bool switchable() const { return false; }
    // Runs the given models from the next frame on. False when this detector cannot (it has only
    // one set, or the other set cannot be loaded): it then keeps the models it runs.
    virtual bool useModels(ModelSet set) { return set == models(); }
    virtual ModelSet models() const { return ModelSet::lite; }
    // Why the last useModels failed, for the log; empty when it did not.
    virtual std::string modelsError() const { return {}; }
};

}  // namespace varrelin

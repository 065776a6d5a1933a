#pragma once

#include <array>
#include <optional>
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
};

}  // namespace varrelin

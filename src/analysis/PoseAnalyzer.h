#pragma once

#include <optional>

#include "analysis/HandFeatures.h"
#include "analysis/Pose.h"
#include "tracking/HandSample.h"

namespace varrelin::PoseAnalyzer {

// The features of one hand, or none when a core joint (wrist, index tip, thumb tip, index or
// middle knuckle) was not seen. aspect is the camera image's width / height.
std::optional<HandFeatures> features(const HandSample& sample, double aspect);

// The hand shape of one frame. down and up are the pinch thresholds (up = down + 0.1).
Pose classify(const HandFeatures& f, double down, double up);

// The pinch thresholds for a pinch sensitivity setting in 0..1.
inline double pinchDown(double sensitivity) {
    return 0.12 + 0.16 * sensitivity;
}
inline double pinchUp(double sensitivity) {
    return pinchDown(sensitivity) + 0.1;
}

}  // namespace varrelin::PoseAnalyzer

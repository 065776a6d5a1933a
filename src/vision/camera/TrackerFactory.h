#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/Clock.h"
#include "tracking/CameraTracker.h"
#include "vision/detector/HandTracker.h"

namespace varrelin {

struct TrackerBuild {
    std::unique_ptr<CameraTracker> tracker;  // always set
    // Why the hand detector could not be built (missing or wrong model files). The tracker then
    // still runs the camera and delivers frames without hands.
    std::optional<std::string> detectorError;
};

// The real tracker: a SerialQueue "varrelin.camera", the first V4L2 capture device (or the
// given finder) and the hand detector with the given options, able to switch its models
// (CameraTracker::setQuality).
TrackerBuild makeCameraTracker(const Clock& clock, const detector::DetectorOptions& options = {},
                               CameraFinder findCamera = {});

// A finder for a video file standing in for the camera.
CameraFinder videoFileCamera(const std::string& path, bool loop);

}  // namespace varrelin

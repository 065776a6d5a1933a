/*
 * Puts together a camera tracker from a serial queue, a camera finder and a hand detector, and
 * offers a finder that plays a video file instead. A detector that cannot be built does not stop
 * the build: its message is kept and the tracker gets a null detector.
 */
#include "vision/camera/TrackerFactory.h"

#include "common/SerialQueue.h"
#include "vision/camera/FrameDecoder.h"
#include "vision/camera/V4l2Camera.h"
#include "vision/camera/VideoFileSource.h"

namespace varrelin {

TrackerBuild makeCameraTracker(const Clock& clock, const detector::DetectorOptions& options,
                               CameraFinder findCamera) {
    prepareForFrames();
    TrackerBuild build;
    // This variable does not hide the namespace of the same name: lookup before :: skips
    // variables.
    std::unique_ptr<HandPoseDetector> detector;
    // The camera's detector runs the models the trackingQuality setting picks.
    detector::DetectorOptions switchable = options;
    switchable.switchable = true;
    if (auto made = detector::HandTracker::create(switchable))
        detector = *std::move(made);
    else
        build.detectorError = made.message();
    if (!findCamera) findCamera = [] { return findV4l2Camera(); };
    build.tracker =
        std::make_unique<CameraTracker>(std::make_shared<SerialQueue>("varrelin.camera"), clock,
                                        std::move(findCamera), std::move(detector));
    return build;
}

CameraFinder videoFileCamera(const std::string& path, bool loop) {
    // Captures the path by value, so the finder can outlive the caller's string.
    return [path, loop]() -> std::unique_ptr<FrameSource> {
        return std::make_unique<VideoFileSource>(path, loop);
    };
}

}  // namespace varrelin

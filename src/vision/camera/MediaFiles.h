#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "tracking/HandPoseDetector.h"
#include "tracking/Image.h"

namespace cv {
class VideoCapture;
}

namespace varrelin {

// Reads a photograph (any format OpenCV reads) as RGB.
Result<Image> loadImage(const std::filesystem::path& path);

// Whether the file name looks like a video rather than a still picture.
bool isVideoFile(const std::filesystem::path& path);

// Reads a video file frame by frame (OpenCV's FFmpeg backend).
class VideoReader {
  public:
    VideoReader();
    ~VideoReader();
    Result<void> open(const std::filesystem::path& path);
    // The next frame as RGB, or none at the end.
    std::optional<Image> next();
    double fps() const { return fps_; }
    // Time of the frame last returned, seconds from the start.
    double time() const { return index_ > 0 ? (index_ - 1) / fps_ : 0; }

  private:
    std::unique_ptr<cv::VideoCapture> cap_;
    double fps_ = 30;
    long index_ = 0;
};

// Runs every frame of a video through the detector in order, as the camera would deliver it.
// onFrame gets the frame's time (seconds), the frame and the hands (empty when detection fails).
// Fails with a message when the file cannot be read.
Result<void> detectVideo(
    const std::filesystem::path& path, HandPoseDetector& detector,
    const std::function<void(double t, const Image& frame, const std::vector<DetectedHand>& hands)>&
        onFrame);

}  // namespace varrelin

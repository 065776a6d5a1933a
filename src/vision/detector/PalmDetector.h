#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tracking/Image.h"
#include "vision/detector/Geometry.h"
#include "vision/detector/XnnModel.h"

namespace varrelin::detector {

// One palm, normalised to the image. Keypoint 0 is the wrist centre, 2 the middle finger's base.
struct PalmDetection {
    double score = 0;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    std::array<NPoint, 7> keypoints{};
};

// The palm detector: the whole frame letterboxed to 192 x 192, 2016 anchors, weighted
// non-maximum suppression.
class PalmDetector {
  public:
    static Result<std::unique_ptr<PalmDetector>> load(const std::filesystem::path& file,
                                                      const ThreadPool* pool);

    // Palms with a score of at least minScore, best first; none when the runtime fails.
    std::optional<std::vector<PalmDetection>> detect(const Image& image, double minScore = 0.5);

    // The crop of the hand around a palm: upright from wrist to middle knuckle, 2.6 times the
    // palm box, shifted half its height towards the fingers.
    static RotatedRect handRect(const PalmDetection& palm, int imageW, int imageH);

    XnnModel& model() { return *model_; }

  private:
    std::unique_ptr<XnnModel> model_;
    std::vector<NPoint> anchors_;
    cv::Mat scratch_;
};

// Weighted non-maximum suppression: overlapping detections (IoU above threshold) are averaged,
// weighted by score, into the best one of their group.
std::vector<PalmDetection> weightedNms(std::vector<PalmDetection> in, double iouThreshold);

}  // namespace varrelin::detector

#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "tracking/Image.h"
#include "vision/detector/Geometry.h"
#include "vision/detector/XnnModel.h"

namespace varrelin::detector {

// The 21 landmarks of one hand, normalised to the image (origin top left, not mirrored).
struct HandLandmarks {
    std::array<NPoint, 21> points{};
    double presence = 0;   // 0..1: is there a hand in the crop at all
    double leftScore = 0;  // 0..1: the model's "left hand" score for a mirrored (selfie) image
    RotatedRect crop;      // where the model looked
};

// The hand landmark model: a 224 x 224 crop turned upright around the hand.
class LandmarkModel {
  public:
    static Result<std::unique_ptr<LandmarkModel>> load(const std::filesystem::path& file,
                                                       const ThreadPool* pool);

    // None when the runtime fails.
    std::optional<HandLandmarks> run(const Image& image, const RotatedRect& crop);

    XnnModel& model() { return *model_; }

  private:
    std::unique_ptr<XnnModel> model_;
    cv::Mat scratch_;
};

}  // namespace varrelin::detector

#pragma once

#include <opencv2/core.hpp>

#include "tracking/Image.h"

namespace varrelin {

// An RGB copy of an OpenCV BGR (or BGRA, or grey) picture.
Image imageFromBgr(const cv::Mat& bgr);

}  // namespace varrelin

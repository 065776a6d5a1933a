#pragma once

#include <opencv2/core.hpp>

#include "tracking/Image.h"
#include "vision/detector/Geometry.h"

namespace varrelin::detector {

// Samples the image through `crop` (model input pixels → image pixels) into a size x size RGB
// float tensor with values in 0..1. Outside the image: black, or the nearest edge pixel.
void sampleInput(const Image& image, const Affine& crop, int size, bool replicateBorder, float* dst,
                 cv::Mat& scratch);

}  // namespace varrelin::detector

/*
 * Warps a region of an 8-bit image into a square float tensor for a model, first resampling into a
 * reusable byte buffer and then scaling to floats.
 */
#include "vision/detector/Preprocess.h"

#include <opencv2/imgproc.hpp>

namespace varrelin::detector {

void sampleInput(const Image& image, const Affine& crop, int size, bool replicateBorder, float* dst,
                 cv::Mat& scratch) {
    const cv::Mat src(image.height, image.width, CV_8UC3,
                      const_cast<uint8_t*>(image.pixels.data()));
    // The affine works on pixel corners; OpenCV samples at pixel centres.
    const double m[6] = {crop.a, crop.b, crop.c + 0.5 * crop.a + 0.5 * crop.b - 0.5,
                         crop.d, crop.e, crop.f + 0.5 * crop.d + 0.5 * crop.e - 0.5};
    // Wraps m without copying, so m has to outlive the warp.
    const cv::Mat M(2, 3, CV_64F, const_cast<double*>(m));
    cv::warpAffine(src, scratch, M, cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   replicateBorder ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT,
                   cv::Scalar(0, 0, 0));
    // Wraps dst; because size and type already match, convertTo() writes straight into the tensor
    // instead of allocating.
    cv::Mat out(size, size, CV_32FC3, dst);
    scratch.convertTo(out, CV_32FC3, 1.0 / 255.0);
}

}  // namespace varrelin::detector

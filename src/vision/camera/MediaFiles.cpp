/*
 * Reads still pictures and video files as full-size RGB images and runs a video through a hand
 * detector. detectVideo opens a VideoReader, then pulls, detects and reports one frame at a time
 * on the calling thread until next() gives none. Unlike the camera path, nothing here reduces the
 * picture.
 */
#include "vision/camera/MediaFiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "vision/camera/CvImage.h"
#include "vision/camera/FrameDecoder.h"

namespace varrelin {

// Expects 8-bit channels: for another depth cvtColor would allocate its own output instead of
// writing through dst into out.
Image imageFromBgr(const cv::Mat& bgr) {
    Image out(bgr.cols, bgr.rows);
    cv::Mat dst(bgr.rows, bgr.cols, CV_8UC3, out.pixels.data());
    if (bgr.channels() == 3)
        cv::cvtColor(bgr, dst, cv::COLOR_BGR2RGB);
    else if (bgr.channels() == 4)
        cv::cvtColor(bgr, dst, cv::COLOR_BGRA2RGB);
    else
        cv::cvtColor(bgr, dst, cv::COLOR_GRAY2RGB);
    return out;
}

Result<Image> loadImage(const std::filesystem::path& path) {
    cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
    if (bgr.empty()) return Failure{"cannot read the picture " + path.string()};
    return imageFromBgr(bgr);
}

bool isVideoFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* v : {".mp4", ".mov", ".avi", ".mkv", ".webm", ".m4v", ".mpg", ".mpeg"})
        if (ext == v) return true;
    return false;
}

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

Result<void> VideoReader::open(const std::filesystem::path& path) {
    prepareForFrames();
    cap_ = std::make_unique<cv::VideoCapture>();
    if (!cap_->open(path.string(), cv::CAP_FFMPEG) || !cap_->isOpened()) {
        cap_.reset();
        return Failure{"cannot read the video " + path.string()};
    }
    const double fps = cap_->get(cv::CAP_PROP_FPS);
    // A missing or implausible rate becomes 30, so time() never divides by zero. At 25 fps the
    // third frame is at 2 / 25 = 0.08 s.
    fps_ = std::isfinite(fps) && fps > 1 && fps < 1000 ? fps : 30;
    index_ = 0;
    return {};
}

std::optional<Image> VideoReader::next() {
    if (!cap_) return std::nullopt;
    cv::Mat bgr;
    if (!cap_->read(bgr) || bgr.empty()) return std::nullopt;
    // Counted only after a successful read, so at the end time() still belongs to the last frame.
    ++index_;
    return imageFromBgr(bgr);
}

Result<void> detectVideo(
    const std::filesystem::path& path, HandPoseDetector& detector,
    const std::function<void(double, const Image&, const std::vector<DetectedHand>&)>& onFrame) {
    VideoReader reader;
    if (auto opened = reader.open(path); !opened) return opened;
    // Reached only once the file is open; a failed open leaves the detector untouched.
    detector.reset();
    while (auto frame = reader.next()) {
        auto hands = detector.detect(*frame);
        onFrame(reader.time(), *frame, hands ? *hands : std::vector<DetectedHand>{});
    }
    detector.reset();
    return {};
}

}  // namespace varrelin

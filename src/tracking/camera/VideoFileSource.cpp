#include "tracking/camera/VideoFileSource.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <opencv2/videoio.hpp>

#include "tracking/camera/FrameDecoder.h"

namespace varrelin {

namespace {

// A video file read the way the camera is: every frame is grabbed, and only the frames the
// tracker takes are converted, at the working size. An MJPEG file hands over its JPEG pictures
// undecoded, so it goes through the same decoder as a camera's MJPEG frames.
class VideoFrames {
  public:
    bool open(const std::filesystem::path& file) {
        if (!cap_.open(file.string(), cv::CAP_FFMPEG) || !cap_.isOpened()) return false;
        const double fps = cap_.get(cv::CAP_PROP_FPS);
        fps_ = std::isfinite(fps) && fps > 1 && fps < 1000 ? fps : 30;
        if (static_cast<int>(cap_.get(cv::CAP_PROP_FOURCC)) ==
            cv::VideoWriter::fourcc('M', 'J', 'P', 'G')) {
            cv::VideoCapture raw;
            if (raw.open(file.string(), cv::CAP_FFMPEG, {cv::CAP_PROP_FORMAT, -1}) &&
                raw.isOpened()) {
                cap_ = std::move(raw);
                jpeg_ = true;
            }
        }
        return true;
    }
    double fps() const { return fps_; }
    bool grab() { return cap_.grab(); }
    std::optional<Image> retrieve(CaptureTimes& times) {
        if (!cap_.retrieve(frame_) || frame_.empty()) return std::nullopt;
        if (!jpeg_) return decodeBgr(frame_, &times);
        RawFrame raw;
        raw.format = PixelFormat::mjpeg;
        raw.data = frame_.data;
        raw.size = frame_.total() * frame_.elemSize();
        return decodeFrame(raw, &times);
    }

  private:
    cv::VideoCapture cap_;
    cv::Mat frame_;
    double fps_ = 30;
    bool jpeg_ = false;
};

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

VideoFileSource::VideoFileSource(std::filesystem::path file, bool loop)
    : file_(std::move(file)), loop_(loop) {}

VideoFileSource::~VideoFileSource() {
    stop();
}

FrameSource::Configure VideoFileSource::configure() {
    VideoFrames frames;
    if (!frames.open(file_)) return Configure::cannotOpen;
    CaptureTimes times;
    return frames.grab() && frames.retrieve(times) ? Configure::ok : Configure::cannotRead;
}

void VideoFileSource::start(Deliver deliver) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this, deliver = std::move(deliver)] {
        using Clock = std::chrono::steady_clock;
        pthread_setname_np(pthread_self(), kCaptureThreadName);
        do {
            VideoFrames frames;
            if (!frames.open(file_)) break;
            const auto start = Clock::now();
            for (long i = 0; !stopRequested_ && frames.grab(); ++i) {
                // Real-time pacing: the camera would not deliver faster than its frame rate. The
                // frame counts as captured when it is due.
                std::this_thread::sleep_until(start +
                                              std::chrono::duration<double>(i / frames.fps()));
                CaptureTimes times;
                times.capturedT = monotonicNow();
                deliver(CapturedFrame([&frames](CaptureTimes& t) { return frames.retrieve(t); },
                                      times));
            }
        } while (loop_ && !stopRequested_);
        running_ = false;
    });
}

void VideoFileSource::stop() {
    stopRequested_ = true;
    // A stop() from inside the deliver callback must not join the thread it runs on.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    running_ = false;
}

}  // namespace varrelin

#include "vision/camera/VideoFileSource.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <opencv2/videoio.hpp>

#include "common/Clock.h"
#include "vision/camera/FrameDecoder.h"
#include "vision/camera/MediaFiles.h"

namespace varrelin {

namespace {

using Steady = std::chrono::steady_clock;

Steady::duration seconds(double s) {
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(s));
}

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

}  // namespace

VideoFileSource::VideoFileSource(std::filesystem::path file, bool loop)
    : file_(std::move(file)), loop_(loop) {}

VideoFileSource::~VideoFileSource() {
    stop();
}

FrameSource::Configure VideoFileSource::configure() {
    problem_.clear();
    still_.reset();
    // What the decoders would only call "cannot open", said in words the user can act on.
    std::error_code ec;
    const auto status = std::filesystem::status(file_, ec);
    if (ec || !std::filesystem::exists(status)) {
        problem_ = ec ? ec.message() : std::strerror(ENOENT);
        return Configure::cannotOpen;
    }
    if (std::filesystem::is_directory(status)) {
        problem_ = "it is a folder, not a video or picture";
        return Configure::cannotOpen;
    }
    if (::access(file_.c_str(), R_OK) != 0) {
        problem_ = std::strerror(errno);
        return Configure::cannotOpen;
    }
    VideoReader reader;
    if (reader.open(file_)) {
        if (auto first = reader.next()) {
            if (!reader.next()) still_ = std::move(*first);  // one frame: a picture
            return Configure::ok;
        }
    }
    // Pictures FFmpeg leaves alone may still be read by OpenCV's own decoders.
    if (auto picture = loadImage(file_)) {
        still_ = *std::move(picture);
        return Configure::ok;
    }
    problem_ = "not a video or picture Varrelin can read";
    return Configure::cannotOpen;
}

void VideoFileSource::start(Deliver deliver) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this, deliver = std::move(deliver)] {
        pthread_setname_np(pthread_self(), kCaptureThreadName);
        if (still_) {
            repeatStill(deliver);
        } else {
            play(deliver);
        }
        running_ = false;
    });
}

void VideoFileSource::play(const Deliver& deliver) {
    auto start = Steady::now();
    do {
        VideoFrames frames;
        if (!frames.open(file_)) break;
        double last = 0;
        for (long i = 0; !stopRequested_ && frames.grab(); ++i) {
            // Real-time pacing: the camera would not deliver faster than its frame rate. The
            // frame counts as captured when it is due.
            last = static_cast<double>(i) / frames.fps();
            std::this_thread::sleep_until(start + seconds(last));
            CaptureTimes times;
            times.capturedT = SystemClock::instance().now();
            deliver(
                CapturedFrame([&frames](CaptureTimes& t) { return frames.retrieve(t); }, times));
        }
        // The next pass goes on one frame after this one's last, as a camera would: a file
        // that ends at once never spins.
        start = std::max(start + seconds(last + 1 / frames.fps()), Steady::now());
    } while (loop_ && !stopRequested_);
}

void VideoFileSource::repeatStill(const Deliver& deliver) {
    const auto interval = seconds(1 / stillFps);
    while (!stopRequested_) {
        // Each frame a full frame time after the one before: a late one is never made up for.
        const auto due = Steady::now() + interval;
        CaptureTimes times;
        times.capturedT = SystemClock::instance().now();
        // Copied only when the tracker takes it.
        deliver(
            CapturedFrame([this](CaptureTimes&) { return std::optional<Image>(*still_); }, times));
        if (!loop_) break;
        std::this_thread::sleep_until(due);
    }
}

void VideoFileSource::stop() {
    stopRequested_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    running_ = false;
}

}  // namespace varrelin

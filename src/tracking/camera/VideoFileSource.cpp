#include "tracking/camera/VideoFileSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "tracking/camera/MediaFiles.h"

namespace varrelin {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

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
        if (still_) {
            repeatStill(deliver);
        } else {
            play(deliver);
        }
        running_ = false;
    });
}

void VideoFileSource::play(const Deliver& deliver) {
    auto start = Clock::now();
    do {
        VideoReader reader;
        if (!reader.open(file_)) break;
        double last = 0;
        while (!stopRequested_) {
            auto frame = reader.next();
            if (!frame) break;
            // Real-time pacing: the camera would not deliver faster than its frame rate.
            std::this_thread::sleep_until(start + seconds(reader.time()));
            deliver(std::move(*frame));
            last = reader.time();
        }
        // The next pass goes on one frame after this one's last, as a camera would: a file
        // that ends at once never spins.
        start = std::max(start + seconds(last + 1 / reader.fps()), Clock::now());
    } while (loop_ && !stopRequested_);
}

void VideoFileSource::repeatStill(const Deliver& deliver) {
    const auto interval = seconds(1 / stillFps);
    while (!stopRequested_) {
        // Each frame a full frame time after the one before: a late one is never made up for.
        const auto due = Clock::now() + interval;
        Image frame = *still_;
        deliver(std::move(frame));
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

/*
 * Plays a video file as if it were a camera. configure() tries one frame with a throwaway reader,
 * while the thread from start() opens its own reader for each pass, paces the frames and delivers
 * them until the file ends without looping or stop() sets stopRequested_.
 */
#include "tracking/camera/VideoFileSource.h"

#include <chrono>

#include "tracking/camera/MediaFiles.h"

namespace varrelin {

VideoFileSource::VideoFileSource(std::filesystem::path file, bool loop)
    : file_(std::move(file)), loop_(loop) {}

VideoFileSource::~VideoFileSource() {
    stop();
}

FrameSource::Configure VideoFileSource::configure() {
    VideoReader reader;
    if (!reader.open(file_)) return Configure::cannotOpen;
    return reader.next() ? Configure::ok : Configure::cannotRead;
}

void VideoFileSource::start(Deliver deliver) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this, deliver = std::move(deliver)] {
        using Clock = std::chrono::steady_clock;
        do {
            VideoReader reader;
            if (!reader.open(file_)) break;
            // Taken anew for each pass because a fresh reader's time() begins at 0. At 25 fps the
            // third frame is due at 2 / 25 = 0.08 s; when delivery runs late the wait is skipped,
            // not the frame.
            const auto start = Clock::now();
            while (!stopRequested_) {
                auto frame = reader.next();
                if (!frame) break;
                // Real-time pacing: the camera would not deliver faster than its frame rate.
                std::this_thread::sleep_until(start + std::chrono::duration<double>(reader.time()));
                deliver(std::move(*frame));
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

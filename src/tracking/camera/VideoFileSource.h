#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tracking/FrameSource.h"

namespace varrelin {

// A video file standing in for the camera (demos, --camera FILE): frames are delivered at the
// file's own frame rate on a thread of the source's own, optionally looping. Like the camera,
// only the frames the tracker takes are converted, at the working size; an MJPEG file's frames
// are decoded by the camera's own MJPEG decoder.
class VideoFileSource final : public FrameSource {
  public:
    explicit VideoFileSource(std::filesystem::path file, bool loop = false);
    ~VideoFileSource() override;

    std::string name() const override { return file_.filename().string(); }
    Configure configure() override;
    void start(Deliver deliver) override;
    void stop() override;
    bool isRunning() const override { return running_; }

  private:
    std::filesystem::path file_;
    bool loop_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace varrelin

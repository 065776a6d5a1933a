#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tracking/FrameSource.h"

namespace varrelin {

// A video file or a still picture standing in for the camera (demos, --camera FILE): a video's
// frames are delivered at the file's own frame rate, a picture is delivered again and again at a
// webcam's pace, on a thread of the source's own, optionally looping. Like the camera's, only the
// frames the tracker takes are converted (a video's at the working size); an MJPEG file's frames
// are decoded by the camera's own MJPEG decoder.
class VideoFileSource final : public FrameSource {
  public:
    // Frames per second at which a still picture is delivered, as a webcam would.
    static constexpr double stillFps = 30;

    explicit VideoFileSource(std::filesystem::path file, bool loop = false);
    ~VideoFileSource() override;

    // The path as given: the user's own name for this "camera".
    std::string name() const override { return file_.string(); }
    Configure configure() override;
    std::string problem() const override { return problem_; }
    void start(Deliver deliver) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    // After configure(): the file is a single picture.
    bool isStill() const { return still_.has_value(); }

  private:
    void play(const Deliver& deliver);
    void repeatStill(const Deliver& deliver);

    std::filesystem::path file_;
    bool loop_;
    std::string problem_;
    std::optional<Image> still_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace varrelin

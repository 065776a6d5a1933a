#pragma once

#include <condition_variable>
#include <cstddef>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "common/Result.h"
#include "tracking/FrameSource.h"
#include "tracking/HandPoseDetector.h"
#include "tracking/Recording.h"

namespace varrelin {

// A hand recording (JSON Lines, tracking/Recording.h) played in real time in place of the camera
// and the detector, for demos and desktop tests: RecordedFrameSource delivers a plain frame of the
// recorded size at each frame's time, and RecordedHandDetector answers with that frame's hands.
// Each start plays from the first frame; after the last one the source keeps showing it at the
// recording's frame interval, like a camera looking at a still scene.
class HandPlayback {
  public:
    // Larger frames are refused: each played frame is a real picture of that size.
    static constexpr int kMaxSide = 8192;

    // The whole recording, or why not (unreadable line, no frames, times that go backwards, a
    // frame too large).
    static Result<std::shared_ptr<const HandPlayback>> read(std::istream& in);
    static Result<std::shared_ptr<const HandPlayback>> load(const std::string& path);
    static Result<std::shared_ptr<const HandPlayback>> fromFrames(
        std::vector<RecordedFrame> frames);

    const std::vector<RecordedFrame>& frames() const { return frames_; }
    // The frame showing `elapsed` seconds after the first one (the last one after the end).
    size_t frameAt(double elapsed) const;
    // When frame i is due, in seconds after the first one.
    double dueAt(size_t i) const { return frames_[i].t - frames_.front().t; }
    // How often the last frame repeats after the end: the recording's last frame gap, or 1/30 s.
    double repeatInterval() const { return repeat_; }

  private:
    explicit HandPlayback(std::vector<RecordedFrame> frames);
    std::vector<RecordedFrame> frames_;
    double repeat_ = 1.0 / 30;
};

// The picture delivered for frame i: dark grey, the recorded size, with i written into its first
// pixels so the detector finds the matching hands even when the tracker dropped frames between.
Image recordedFrameImage(const RecordedFrame& frame, size_t index);
// The frame index written by recordedFrameImage, or none for any other picture.
std::optional<size_t> recordedFrameIndex(const Image& image);

class RecordedFrameSource final : public FrameSource {
  public:
    RecordedFrameSource(std::shared_ptr<const HandPlayback> playback, const Clock& clock);
    ~RecordedFrameSource() override;

    std::string name() const override { return "Hand recording"; }
    Configure configure() override { return Configure::ok; }
    void start(Deliver deliver) override;
    void stop() override;
    bool isRunning() const override;

  private:
    void run(Deliver deliver);

    std::shared_ptr<const HandPlayback> playback_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// Answers each frame of a RecordedFrameSource with its recorded hands, as a detector would
// report them (not mirrored, origin at the bottom left).
class RecordedHandDetector final : public HandPoseDetector {
  public:
    explicit RecordedHandDetector(std::shared_ptr<const HandPlayback> playback)
        : playback_(std::move(playback)) {}
    std::optional<std::vector<DetectedHand>> detect(const Image& frame) override;

    // The detector's report of one recorded hand: the inverse of CameraTracker::sampleFrom.
    static DetectedHand detectedFrom(const HandSample& sample);

  private:
    std::shared_ptr<const HandPlayback> playback_;
};

// A camera finder for the tracker that plays the recording.
CameraFinder recordedHandsCamera(std::shared_ptr<const HandPlayback> playback, const Clock& clock);

}  // namespace varrelin

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Point.h"
#include "common/TaskQueue.h"
#include "tracking/FrameSource.h"
#include "tracking/HandPoseDetector.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"

namespace varrelin {

// Owns the camera and the hand-pose detector. Runs detection on every stride-th frame, turns each
// detected hand into a HandSample, optionally makes a small mirrored preview and hands it all to
// onFrame on its queue ("varrelin.camera"). Configuration failures go to onError.
//
// The camera and detector are behind FrameSource / HandPoseDetector, so this logic runs with
// fakes in tests and with recorded clips in the replay tool. makeCameraTracker()
// (tracking/TrackerFactory.h, varrelin_tracking) builds the real one.
class CameraTracker {
  public:
    using FrameCallback = std::function<void(const std::vector<HandSample>& hands,
                                             const std::optional<Image>& preview, Size size)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    // queue: where start, stop and the frame work run (the application passes a SerialQueue
    // labelled "varrelin.camera"). findCamera is asked on each start until a configuration
    // succeeds. The detector may be null: then every frame carries no hands.
    CameraTracker(std::shared_ptr<TaskQueue> queue, const Clock& clock, CameraFinder findCamera,
                  std::unique_ptr<HandPoseDetector> detector);
    ~CameraTracker();
    CameraTracker(const CameraTracker&) = delete;
    CameraTracker& operator=(const CameraTracker&) = delete;

    // Seconds between checks of a running camera and between attempts to reopen a lost one.
    static constexpr double watchInterval = 2.0;
    static constexpr const char* lostMessage =
        "Camera lost — reconnect it; Varrelin keeps trying to reopen it";

    // Submits configuration (once it succeeds) and start of the camera to the queue. While
    // started, a camera that stops delivering on its own (unplugged) is reported with
    // lostMessage and reopened every watchInterval until it comes back, which is reported as an
    // empty message.
    void start();
    // Submits to the queue: stop the camera if it runs.
    void stop();

    // Per-frame work, on the queue: the camera's delivery of one frame.
    void captureOutput(const Image& frame);

    // Written from other threads, read on the queue.
    std::atomic<int> stride{1};
    std::atomic<bool> previewEnabled{true};
    // Frames delivered by the camera, skipped ones included.
    std::atomic<long long> frameIndex{0};
    // Smoothed detection time per processed frame, ms.
    std::atomic<double> visionMs{0};

    // Set once before start(); called on the queue.
    FrameCallback onFrame;
    ErrorCallback onError;

    // Read on the queue only.
    bool configured() const { return configured_; }
    bool isRunning() const { return source_ && source_->isRunning(); }
    TaskQueue& queue() { return *queue_; }

    // The preview's scale for a frame w pixels wide: at most 640 wide, never enlarged.
    static double previewScale(int width);
    // One detected hand in sample coordinates: mirrored and measured from the top.
    static HandSample sampleFrom(const DetectedHand& hand);

  private:
    void configureAndStart();
    // Every watchInterval while started: notices a source that ended by itself and reopens it.
    void watch();
    void report(const std::string& message);
    // A configuration failure: reported, and cleared (an empty report) once one succeeds.
    void failed(const std::string& message);
    // Called on the source's thread: keeps only the newest frame and wakes the queue once.
    void deliver(Image&& frame);
    void takeNewest();

    std::shared_ptr<TaskQueue> queue_;
    const Clock& clock_;
    CameraFinder findCamera_;
    std::unique_ptr<HandPoseDetector> detector_;
    std::unique_ptr<FrameSource> source_;
    bool configured_ = false;
    bool wanted_ = false;  // between start() and stop()
    bool lost_ = false;    // the camera ended by itself and has not come back yet
    bool failed_ = false;  // the last configuration failed and said so
    std::unique_ptr<RepeatingTimer> watchTimer_;

    std::mutex slotMutex_;
    std::optional<Image> slot_;
    bool slotScheduled_ = false;
    // Tasks hold this weakly so a frame queued just before destruction does nothing.
    std::shared_ptr<CameraTracker*> alive_;
};

}  // namespace varrelin

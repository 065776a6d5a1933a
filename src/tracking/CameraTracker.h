#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/NewestValue.h"
#include "common/Point.h"
#include "common/TaskQueue.h"
#include "tracking/FrameSource.h"
#include "tracking/HandPoseDetector.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"
#include "tracking/ModelChooser.h"

namespace varrelin {

// Where one processed frame's time went before it was handed on, for tools that measure it.
struct FrameTiming {
    CaptureTimes capture;
    double takenT = 0;         // the queue took the frame up (the tracker's clock)
    double detectSeconds = 0;  // the detector, elapsed
    double detectCpuSeconds = 0;
    double handedT = 0;  // onFrame is called (the tracker's clock)
    int hands = 0;
    ModelSet models = ModelSet::lite;
};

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

    // The source's delivery of one captured frame, on the source's thread: counts it and decodes
    // it only when the stride lets it through; the frame work then runs on the queue.
    void frameCaptured(CapturedFrame&& frame);
    // Per-frame work, on the queue, for a frame that is already decoded (the replay, tests):
    // counts it, and processes it when the stride lets it through.
    void captureOutput(const Image& frame);

    // Any thread: the trackingQuality setting. Until it is first set, and always for a detector
    // that cannot switch, the detector runs the models it was built with.
    void setQuality(TrackingQuality quality);

    // Written from other threads, read on the queue.
    std::atomic<int> stride{1};
    std::atomic<bool> previewEnabled{true};
    // Frames delivered by the camera, skipped ones included.
    std::atomic<long long> frameIndex{0};
    // Smoothed detection time per processed frame, ms.
    std::atomic<double> visionMs{0};
    // The models the detector runs (written on the queue).
    std::atomic<ModelSet> models{ModelSet::lite};

    // Set once before start(); called on the queue.
    FrameCallback onFrame;
    ErrorCallback onError;
    // Which models run and why, for the diagnostic log.
    std::function<void(const std::string& line)> log;
    // The detector's CPU time is read on this clock (seconds); absent: the calling thread's.
    std::function<double()> cpuClock;
    // For measuring tools: each processed frame's timing, just before onFrame.
    std::function<void(const FrameTiming& timing)> onTiming;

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
    // Whether frame number `index` of the delivery count is processed.
    bool strideTakes(long long index) const;
    void takeNewest();
    void process(const Image& frame, const CaptureTimes& times, double takenT);
    // On the queue, before a frame's detection: applies a changed trackingQuality.
    void applyQuality();
    void follow(const ModelChooser::Step& step);
    double cpuNow() const;
    // Frames the camera delivered per second, over the recent ones.
    double cameraFps() const { return capturedFps_.load(); }
    // Under the slot's lock.
    void countCapture();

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

    // The newest decoded frame waiting for the queue. A newer one replaces it (it is late) and
    // takes its place in the delivery count, which counts a waiting frame when the queue takes
    // it up; the count changes under the slot's lock, so it always agrees with what waits.
    struct Waiting {
        Image image;
        CaptureTimes times;
    };
    NewestValue<Waiting> slot_;

    // Every frame the camera delivered, late ones too, for its frame rate. Guarded by the slot's
    // lock, which every delivery takes anyway.
    double lastCaptureT_ = 0;
    std::atomic<double> capturedFps_{0};

    std::atomic<bool> qualitySet_{false};
    std::atomic<TrackingQuality> quality_{TrackingQuality::fast};
    std::optional<TrackingQuality> appliedQuality_;  // on the queue
    ModelChooser chooser_;
    // Tasks hold this weakly so a frame queued just before destruction does nothing.
    std::shared_ptr<CameraTracker*> alive_;
};

}  // namespace varrelin

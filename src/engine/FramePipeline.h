#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/Clock.h"
#include "common/MainThread.h"
#include "common/NewestValue.h"
#include "common/Point.h"
#include "common/SharedFigure.h"
#include "common/TaskQueue.h"
#include "engine/GestureMachine.h"
#include "engine/GestureState.h"
#include "engine/HandRecorder.h"
#include "engine/HandSelector.h"
#include "engine/LiveFeed.h"
#include "mapping/PointerMapping.h"
#include "services/UserInput.h"
#include "tracking/CameraTracker.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"

namespace varrelin {

// Carries each processed camera frame to the gesture machine (or, during a calibration, to the
// calibration step): the one-waiting-frame drop rule, timing figures, the choice of the user's
// hand, the preview hand-off and the camera's stride.
class FramePipeline {
  public:
    struct Hooks {
        // The time of the latest real pointer event.
        std::function<double()> userPointerT;
        // On the engine queue: whether a calibration collects the frames.
        std::function<bool()> calibrating;
        // On the engine queue, while a calibration collects: the frame's chosen hand for it.
        std::function<void(const std::optional<HandSample>& hand, double t, double dt,
                           double aspect)>
            calibrationFrame;
    };

    // Work queued on the engine queue or the main thread does nothing once `owner` is gone.
    FramePipeline(const Clock& clock, TaskQueue& engineQueue, MainThread& mainThread,
                  CameraTracker& camera, const UserInput& userInput, const PointerMapping& pointer,
                  HandSelector& selector, HandRecorder& recorder, GestureMachine& gesture,
                  FeedPublisher& publisher, LiveFeed& feed, std::weak_ptr<void> owner, Hooks hooks);

    // The camera's frame callback (camera queue): hands the frame to the engine queue unless one
    // is already waiting there, in which case it is dropped and counted.
    void frameArrived(const std::vector<HandSample>& samples, const std::optional<Image>& image,
                      Size size);

    // Any thread: the frames dropped since the last call; starts the count afresh.
    int takeDroppedFrames();
    int droppedFrames() const;
    bool framePending() const;
    // Written on the engine queue, read by the periodic timing line on the main thread.
    double fps() const { return fpsValue_; }
    double queueMs() const { return queueMs_; }
    double handleMs() const { return handleMs_; }
    // On the engine queue: the camera image's width over its height.
    double aspect() const { return aspect_; }

    // The stride for the next frames when no calibration runs.
    static int stridePolicy(GestureState state, double t, double lastUserPointerT, double keyIdle,
                            double lastHandT);
    // The other hands of a frame: those whose wrist differs from the chosen hand's.
    static std::vector<HandSample> othersOf(const std::vector<HandSample>& samples,
                                            const std::optional<HandSample>& hand);

  private:
    // The handler, on the engine queue.
    void onFrame(const std::vector<HandSample>& samples, std::optional<Image> image, Size size,
                 double tEnq);
    // Main thread: renders the newest waiting frame on every preview view.
    void schedulePreview();

    const Clock& clock_;
    TaskQueue& engineQueue_;
    MainThread& mainThread_;
    CameraTracker& camera_;
    const UserInput& userInput_;
    const PointerMapping& pointer_;
    HandSelector& selector_;
    HandRecorder& recorder_;
    GestureMachine& gesture_;
    FeedPublisher& publisher_;
    LiveFeed& feed_;
    std::weak_ptr<void> owner_;
    Hooks hooks_;

    // Guarded by frameLock_ (the timing report reads and resets droppedFrames_ under it).
    mutable std::mutex frameLock_;
    bool framePending_ = false;
    int droppedFrames_ = 0;

    SharedFigure queueMs_ = 0;
    SharedFigure handleMs_ = 0;
    SharedFigure fpsValue_ = 0;
    // Runs on the engine queue only.
    double lastFrameT_ = 0;
    double aspect_ = 16.0 / 9.0;

    // The newest frame waiting for the preview.
    struct Preview {
        std::optional<Image> img;
        std::optional<HandSample> hand;
        std::vector<HandSample> others;
        Size size;
        GestureState state = GestureState::none;
    };
    NewestValue<Preview> previewNext_;
};

}  // namespace varrelin

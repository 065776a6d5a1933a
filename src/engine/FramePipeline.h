#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "common/Point.h"
#include "common/SharedFigure.h"
#include "engine/GestureState.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"

namespace varrelin {

class Engine;

// Carries each processed camera frame to the gesture engine (or, during a calibration, to the
// calibration step): the one-waiting-frame drop rule, timing figures, the choice of the user's
// hand, the preview hand-off and the camera's stride.
class FramePipeline {
  public:
    // Guarded by frameLock (the timing report reads and resets droppedFrames under it).
    std::mutex frameLock;
    bool framePending = false;
    int droppedFrames = 0;

    // Written on the engine queue, read by the periodic timing line on the main thread.
    SharedFigure queueMs = 0;
    SharedFigure handleMs = 0;
    SharedFigure fpsValue = 0;
    // Engine queue only.
    double lastFrameT = 0;
    double aspect = 16.0 / 9.0;

    // The newest frame waiting for the preview; guarded by the engine's uiLock.
    struct Preview {
        std::optional<Image> img;
        std::optional<HandSample> hand;
        std::vector<HandSample> others;
        Size size;
        GestureState state = GestureState::none;
    };
    std::optional<Preview> previewNext;

    // The camera's frame callback (camera queue): hands the frame to the engine queue unless one
    // is already waiting there, in which case it is dropped and counted.
    void frameArrived(Engine& e, const std::vector<HandSample>& samples,
                      const std::optional<Image>& image, Size size);
    // The handler, on the engine queue.
    void onFrame(Engine& e, const std::vector<HandSample>& samples, std::optional<Image> image,
                 Size size, double tEnq);
    // Main thread: renders the newest waiting frame on every preview view.
    void schedulePreview(Engine& e);

    // The stride for the next frames when no calibration runs.
    static int stridePolicy(GestureState state, double t, double lastUserPointerT, double keyIdle,
                            double lastHandT);
    // The other hands of a frame: those whose wrist differs from the chosen hand's.
    static std::vector<HandSample> othersOf(const std::vector<HandSample>& samples,
                                            const std::optional<HandSample>& hand);
};

}  // namespace varrelin

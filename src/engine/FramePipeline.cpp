/*
 * Takes hand samples from the camera callback, lets a single frame wait for the engine queue, and
 * handles it there. A handled frame updates the timing averages, is recorded and has one hand
 * chosen; that hand feeds the preview and either the calibration hook or the gesture machine. The
 * stride written back to the camera follows from the state the gesture step has just reached. The
 * pending flag and drop count cross threads under frameLock_, previews through previewNext_.
 */
#include "engine/FramePipeline.h"

#include <algorithm>

namespace varrelin {

// All collaborators are kept by reference and must outlive the pipeline; only the weak owner and
// the hooks are stored here.
FramePipeline::FramePipeline(const Clock& clock, TaskQueue& engineQueue, MainThread& mainThread,
                             CameraTracker& camera, const UserInput& userInput,
                             const PointerMapping& pointer, HandSelector& selector,
                             HandRecorder& recorder, GestureMachine& gesture,
                             FeedPublisher& publisher, LiveFeed& feed, std::weak_ptr<void> owner,
                             Hooks hooks)
    : clock_(clock),
      engineQueue_(engineQueue),
      mainThread_(mainThread),
      camera_(camera),
      userInput_(userInput),
      pointer_(pointer),
      selector_(selector),
      recorder_(recorder),
      gesture_(gesture),
      publisher_(publisher),
      feed_(feed),
      owner_(std::move(owner)),
      hooks_(std::move(hooks)) {}

void FramePipeline::frameArrived(const std::vector<HandSample>& samples,
                                 const std::optional<Image>& image, Size size) {
    {
        std::lock_guard guard(frameLock_);
        if (framePending_) {
            ++droppedFrames_;
            return;
        }
        framePending_ = true;
    }
    const double tEnq = clock_.now();
    engineQueue_.async([this, owner = owner_, samples, image, size, tEnq]() mutable {
        // The captured this is a bare pointer; alive holds the owner until onFrame returns, so it
        // cannot be destroyed midway.
        if (auto alive = owner.lock()) onFrame(samples, std::move(image), size, tEnq);
    });
}

int FramePipeline::takeDroppedFrames() {
    std::lock_guard guard(frameLock_);
    // Reading and zeroing under one lock keeps a drop counted in between from being lost.
    const int n = droppedFrames_;
    droppedFrames_ = 0;
    return n;
}

int FramePipeline::droppedFrames() const {
    std::lock_guard guard(frameLock_);
    return droppedFrames_;
}

bool FramePipeline::framePending() const {
    std::lock_guard guard(frameLock_);
    return framePending_;
}

std::vector<HandSample> FramePipeline::othersOf(const std::vector<HandSample>& samples,
                                                const std::optional<HandSample>& hand) {
    constexpr auto wrist = static_cast<size_t>(JointName::wrist);
    std::vector<HandSample> others;
    for (const auto& s : samples) {
        // Two hands are the same hand exactly when their wrists are equal; with no chosen hand
        // every sample that has a wrist is listed.
        const bool same = hand ? s.points[wrist] == hand->points[wrist] : !s.points[wrist];
        if (!same) others.push_back(s);
    }
    return others;
}

// An active gesture outranks recent input. With state none, t = 100, pointer input at 90, keyIdle
// 5 and a hand last seen at 95, s is 5 and the stride 3; pointer input at 99 would give 6.
int FramePipeline::stridePolicy(GestureState state, double t, double lastUserPointerT,
                                double keyIdle, double lastHandT) {
    if (state != GestureState::none) return 1;
    if (t - lastUserPointerT < GestureMachine::yieldSeconds || keyIdle < 1.0) return 6;
    const double s = t - lastHandT;
    if (s < 1) return 2;
    if (s < 8) return 3;
    return 5;
}

void FramePipeline::onFrame(const std::vector<HandSample>& samples, std::optional<Image> image,
                            Size size, double tEnq) {
    {
        std::lock_guard guard(frameLock_);
        // Cleared before the work starts, so the next frame can queue while this one is handled.
        framePending_ = false;
    }
    queueMs_ = 0.9 * queueMs_ + 0.1 * (clock_.now() - tEnq) * 1000;
    const double tStart = clock_.now();
    const double t = tStart;

    // The first frame has no predecessor: it uses this dt and leaves the fps average alone.
    double dt = 1.0 / 30.0;
    if (lastFrameT_ > 0) {
        // The cap bounds the effect of a long gap: after 1 s the fps sample is 5, taking an
        // average of 30 to 27.5.
        dt = std::min(t - lastFrameT_, 0.2);
        fpsValue_ = 0.9 * fpsValue_ + 0.1 * (1 / std::max(dt, 0.001));
    }
    publisher_.publishFpsIfDue(fpsValue_, t);
    lastFrameT_ = t;
    aspect_ = size.width / std::max(size.height, 1.0);
    recorder_.add(t, samples, size);

    if (image) publisher_.publishHasImage();

    const bool calibrating = hooks_.calibrating && hooks_.calibrating();
    HandSelector::Context context;
    context.mapping = pointer_.mapping ? &*pointer_.mapping : nullptr;
    context.calibActive = calibrating;
    // gestureStep runs further down, so this state, like the preview's, is the one the previous
    // frame left.
    context.gestureActive = gesture_.state() != GestureState::none;
    context.aspect = aspect_;
    const std::optional<HandSample> hand = selector_.selectHand(samples, t, context);

    if (previewNext_.put(Preview{.img = std::move(image),
                                 .hand = hand,
                                 .others = othersOf(samples, hand),
                                 .size = size,
                                 .state = gesture_.state()})) {
        mainThread_.async([this, owner = owner_] {
            if (auto alive = owner.lock()) schedulePreview();
        });
    }

    if (calibrating) {
        if (hooks_.calibrationFrame) hooks_.calibrationFrame(hand, t, dt, aspect_);
        if (camera_.stride != 1) camera_.stride = 1;
    } else {
        gesture_.gestureStep(hand, t, aspect_);
        const double keyIdle = userInput_.secondsSinceLastKeyDown();
        // Without the hook, -100 reads as input long past, so it does not trigger the yield.
        const double userT = hooks_.userPointerT ? hooks_.userPointerT() : -100;
        const int stride = stridePolicy(gesture_.state(), t, userT, keyIdle, gesture_.lastHandT());
        if (camera_.stride != stride) camera_.stride = stride;
    }
    handleMs_ = 0.9 * handleMs_ + 0.1 * (clock_.now() - tStart) * 1000;
}

void FramePipeline::schedulePreview() {
    const std::optional<Preview> p = previewNext_.take();
    // An empty slot means there is nothing left to render.
    if (!p) return;
    feed_.renderPreviews(p->img, p->hand, p->others, p->size, p->state);
}

}  // namespace varrelin

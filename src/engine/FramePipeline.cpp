#include "engine/FramePipeline.h"

#include <algorithm>

#include "engine/Engine.h"

namespace varrelin {

void FramePipeline::frameArrived(Engine& e, const std::vector<HandSample>& samples,
                                 const std::optional<Image>& image, Size size) {
    {
        std::lock_guard guard(frameLock);
        if (framePending) {
            ++droppedFrames;
            return;
        }
        framePending = true;
    }
    const double tEnq = e.services().clock.now();
    e.services().engineQueue.async([w = e.weakSelf(), samples, image, size, tEnq]() mutable {
        if (auto e = w.lock()) (*e)->pipeline.onFrame(**e, samples, std::move(image), size, tEnq);
    });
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

int FramePipeline::stridePolicy(GestureState state, double t, double lastUserPointerT,
                                double keyIdle, double lastHandT) {
    if (state != GestureState::none) return 1;
    if (t - lastUserPointerT < Engine::yieldSeconds || keyIdle < 1.0) return 6;
    const double s = t - lastHandT;
    if (s < 1) return 2;
    if (s < 8) return 3;
    return 5;
}

void FramePipeline::onFrame(Engine& e, const std::vector<HandSample>& samples,
                            std::optional<Image> image, Size size, double tEnq) {
    {
        std::lock_guard guard(frameLock);
        framePending = false;
    }
    const Clock& clock = e.services().clock;
    queueMs = 0.9 * queueMs + 0.1 * (clock.now() - tEnq) * 1000;
    const double tStart = clock.now();
    const double t = tStart;

    double dt = 1.0 / 30.0;
    if (lastFrameT > 0) {
        dt = std::min(t - lastFrameT, 0.2);
        fpsValue = 0.9 * fpsValue + 0.1 * (1 / std::max(dt, 0.001));
    }
    auto& pub = e.publisher;
    if (t - pub.lastFpsPublishT > 1) {
        pub.lastFpsPublishT = t;
        pub.sendFps(fpsValue);
    }
    lastFrameT = t;
    aspect = size.width / std::max(size.height, 1.0);
    e.recorder.add(t, samples, size, e.control.controlEnabled);

    if (image && !pub.hasImageLocal) {
        pub.hasImageLocal = true;
        pub.sendHasImage();
    }

    HandSelector::Context context;
    context.mapping = e.pointer.mapping ? &*e.pointer.mapping : nullptr;
    context.calibActive = e.calibActive;
    context.gestureActive = e.gesture.state() != GestureState::none;
    context.aspect = aspect;
    const std::optional<HandSample> hand = e.selector.selectHand(samples, t, context);

    bool wasEmpty;
    {
        std::lock_guard guard(e.uiLock);
        wasEmpty = !previewNext;
        previewNext = Preview{};
        previewNext->img = std::move(image);
        previewNext->hand = hand;
        previewNext->others = othersOf(samples, hand);
        previewNext->size = size;
        previewNext->state = e.gesture.state();
    }
    if (wasEmpty) {
        e.ui([w = e.weakSelf()] {
            if (auto e = w.lock()) (*e)->pipeline.schedulePreview(**e);
        });
    }

    auto& camera = e.camera();
    if (e.calibActive) {
        if (e.calibrationStep) {
            const double a = aspect;
            e.ui([w = e.weakSelf(), hand, t, dt, a] {
                auto e = w.lock();
                if (e && (*e)->calibrationStep) (*e)->calibrationStep(hand, t, dt, a);
            });
        }
        if (camera.stride != 1) camera.stride = 1;
    } else {
        e.gesture.gestureStep(hand, t, aspect);
        const double keyIdle = e.services().userInput.secondsSinceLastKeyDown();
        const int stride =
            stridePolicy(e.gesture.state(), t, e.userPointerT(), keyIdle, e.gesture.lastHandT());
        if (camera.stride != stride) camera.stride = stride;
    }
    handleMs = 0.9 * handleMs + 0.1 * (clock.now() - tStart) * 1000;
}

void FramePipeline::schedulePreview(Engine& e) {
    std::optional<Preview> p;
    {
        std::lock_guard guard(e.uiLock);
        p = std::move(previewNext);
        previewNext.reset();
    }
    if (!p) return;
    e.feed.renderPreviews(p->img, p->hand, p->others, p->size, p->state);
}

}  // namespace varrelin

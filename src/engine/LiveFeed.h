#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Pose.h"
#include "common/Point.h"
#include "common/TaskQueue.h"
#include "engine/GestureState.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"

namespace varrelin {

// A live camera preview in the window; the frame pipeline hands it the newest frame.
class PreviewView {
  public:
    virtual ~PreviewView() = default;
    virtual void render(const std::optional<Image>& image, const std::optional<HandSample>& hand,
                        const std::vector<HandSample>& others, Size size, GestureState state) = 0;
};

// The window's view of the running pipeline. Main thread only: the engine is its only writer and
// changes it through the main-thread hand-off; onChange tells observers (the QML bridge) which
// property changed.
class LiveFeed {
  public:
    enum class Property { hasImage, gesture, state, fps, pinchAmount, metrics, ignoredHands };

    bool hasImage = false;
    std::string gesture = "Starting camera\u2026";
    GestureState state = GestureState::none;
    double fps = 0;
    double pinchAmount = 1.0;
    std::optional<HandMetrics> metrics;
    int ignoredHands = 0;

    std::function<void(Property)> onChange;

    // Each preview view adds itself; views that go away drop out by themselves.
    void addPreview(const std::shared_ptr<PreviewView>& view) { previews_.push_back(view); }
    // Calls render on every live preview view.
    void renderPreviews(const std::optional<Image>& image, const std::optional<HandSample>& hand,
                        const std::vector<HandSample>& others, Size size, GestureState state);

    void setHasImage(bool v) {
        hasImage = v;
        changed(Property::hasImage);
    }
    void setGesture(std::string v) {
        gesture = std::move(v);
        changed(Property::gesture);
    }
    void setState(GestureState v) {
        state = v;
        changed(Property::state);
    }
    void setFps(double v) {
        fps = v;
        changed(Property::fps);
    }
    void setPinchAmount(double v) {
        pinchAmount = v;
        changed(Property::pinchAmount);
    }
    void setMetrics(std::optional<HandMetrics> v) {
        metrics = std::move(v);
        changed(Property::metrics);
    }
    void setIgnoredHands(int v) {
        ignoredHands = v;
        changed(Property::ignoredHands);
    }

  private:
    void changed(Property p) {
        if (onChange) onChange(p);
    }
    std::vector<std::weak_ptr<PreviewView>> previews_;
};

// The engine queue's memory of what it last sent to the feed, so that unchanged or too frequent
// values are not sent again. Every send goes to the main thread asynchronously.
class FeedPublisher {
  public:
    FeedPublisher(TaskQueue& mainThread, LiveFeed& feed) : main_(mainThread), feed_(feed) {}

    // The status label and gesture state; each is sent only when it changed.
    void publish(const std::string& label, GestureState state);
    // The first camera image; later calls send nothing.
    void publishHasImage();
    // At most once a second.
    void publishFpsIfDue(double fps, double t);
    // The pinch amount, when it moved by more than 0.04 and at most every 0.1 s.
    void publishPinchIfChanged(double amount, double t);
    // The hand's figures at most every 0.2 s; make builds them only when they are sent.
    template <class Make>
    void publishMetricsIfDue(double t, Make&& make) {
        if (t - lastMetricsT_ > 0.2) {
            lastMetricsT_ = t;
            metricsShown_ = true;
            sendMetrics(std::forward<Make>(make)());
        }
    }
    // No hand: the pinch amount goes back to open and the hand's figures are cleared, each only
    // if the feed shows something else.
    void clearHand();
    void sendIgnored(int count);
    // Anything else for the feed, e.g. the label "Camera access needed" at boot.
    void ui(std::function<void(LiveFeed&)> change);

    // Whether a camera image has been published.
    bool hasImage() const { return hasImage_; }

    // Hand-offs still queued when the feed's owner is gone do nothing.
    void bindOwner(std::weak_ptr<void> alive) { ownerAlive_ = std::move(alive); }

  private:
    void sendPinch(double amount);
    void sendMetrics(std::optional<HandMetrics> metrics);

    TaskQueue& main_;
    LiveFeed& feed_;
    std::weak_ptr<void> ownerAlive_;
    std::string label_;
    GestureState state_ = GestureState::none;
    double pinch_ = 1;
    bool metricsShown_ = false;
    bool hasImage_ = false;
    double lastFpsT_ = 0;
    double lastPinchT_ = 0;
    double lastMetricsT_ = 0;
};

}  // namespace varrelin

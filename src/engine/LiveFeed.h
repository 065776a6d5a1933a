#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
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

    std::string uiLabel;
    GestureState uiState = GestureState::none;
    double uiPinch = 1;
    bool uiMetrics = false;
    bool hasImageLocal = false;
    double lastFpsPublishT = 0;
    double lastPinchPublishT = 0;
    double lastMetricsT = 0;

    // The status label and gesture state; each is sent only when it changed.
    void publish(const std::string& label, GestureState state);
    void sendHasImage();
    void sendFps(double fps);
    void sendPinch(double amount);
    void sendMetrics(std::optional<HandMetrics> metrics);
    void sendIgnored(int count);
    // Anything else for the feed, e.g. the label "Camera access needed" at boot.
    void ui(std::function<void(LiveFeed&)> change);

    // Hand-offs still queued when the feed's owner is gone do nothing.
    std::weak_ptr<void> ownerAlive;

  private:
    TaskQueue& main_;
    LiveFeed& feed_;
};

}  // namespace varrelin

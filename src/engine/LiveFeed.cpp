/*
 * Carries engine results to the window while keeping the main thread's load low. FeedPublisher
 * compares each value with what it last sent, or with the time of the last send, and passes what
 * remains through ui, which queues a closure that calls a LiveFeed setter on the main thread.
 */
#include "engine/LiveFeed.h"

#include <algorithm>
#include <cmath>

namespace varrelin {

void LiveFeed::renderPreviews(const std::optional<Image>& image,
                              const std::optional<HandSample>& hand,
                              const std::vector<HandSample>& others, Size size,
                              GestureState state) {
    std::erase_if(previews_, [](const auto& w) { return w.expired(); });
    for (const auto& w : previews_) {
        if (auto view = w.lock()) view->render(image, hand, others, size, state);
    }
}

void FeedPublisher::publish(const std::string& label, GestureState state) {
    if (label != label_) {
        label_ = label;
        ui([label](LiveFeed& f) { f.setGesture(label); });
    }
    if (state != state_) {
        state_ = state;
        ui([state](LiveFeed& f) { f.setState(state); });
    }
}

void FeedPublisher::publishHasImage() {
    if (hasImage_) return;
    hasImage_ = true;
    ui([](LiveFeed& f) { f.setHasImage(true); });
}

void FeedPublisher::publishFpsIfDue(double fps, double t) {
    if (t - lastFpsT_ > 1) {
        lastFpsT_ = t;
        ui([fps](LiveFeed& f) { f.setFps(fps); });
    }
}

void FeedPublisher::publishPinchIfChanged(double amount, double t) {
    // The comparison is with the last amount sent, so slow drift adds up: after 0.50, a value of
    // 0.53 is held back but 0.55 goes out, if 0.1 s have passed.
    if (std::abs(pinch_ - amount) > 0.04 && t - lastPinchT_ > 0.1) {
        lastPinchT_ = t;
        pinch_ = amount;
        sendPinch(amount);
    }
}

void FeedPublisher::clearHand() {
    // Skips the rate limit, so a vanished hand shows as open without waiting.
    if (pinch_ != 1) {
        pinch_ = 1;
        sendPinch(1);
    }
    if (metricsShown_) {
        metricsShown_ = false;
        sendMetrics(std::nullopt);
    }
}

void FeedPublisher::sendPinch(double amount) {
    ui([amount](LiveFeed& f) { f.setPinchAmount(amount); });
}

void FeedPublisher::sendMetrics(std::optional<HandMetrics> metrics) {
    ui([m = std::move(metrics)](LiveFeed& f) { f.setMetrics(m); });
}

void FeedPublisher::sendIgnored(int count) {
    ui([count](LiveFeed& f) { f.setIgnoredHands(count); });
}

void FeedPublisher::ui(std::function<void(LiveFeed&)> change) {
    LiveFeed* feed = &feed_;
    // An expired pointer alone cannot tell "never bound" from "owner gone", so the closure also
    // remembers whether an owner existed when it was queued.
    main_.async(
        [feed, alive = ownerAlive_, bound = !ownerAlive_.expired(), change = std::move(change)] {
            if (bound && alive.expired()) return;
            change(*feed);
        });
}

}  // namespace varrelin

#include "engine/LiveFeed.h"

#include <algorithm>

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
    if (label != uiLabel) {
        uiLabel = label;
        ui([label](LiveFeed& f) { f.setGesture(label); });
    }
    if (state != uiState) {
        uiState = state;
        ui([state](LiveFeed& f) { f.setState(state); });
    }
}

void FeedPublisher::sendHasImage() {
    ui([](LiveFeed& f) { f.setHasImage(true); });
}

void FeedPublisher::sendFps(double fps) {
    ui([fps](LiveFeed& f) { f.setFps(fps); });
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
    main_.async(
        [feed, alive = ownerAlive, bound = !ownerAlive.expired(), change = std::move(change)] {
            if (bound && alive.expired()) return;
            change(*feed);
        });
}

}  // namespace varrelin

#include "FeedPrinter.h"

namespace varrelin::replay {

void FeedPrinter::watch(Engine& engine) {
    engine_ = &engine;
    engine.feed().onChange = [this](LiveFeed::Property p) {
        if (p == LiveFeed::Property::gesture || p == LiveFeed::Property::state) changed_ = true;
    };
    // Knocks reach the engine as the motion sensor hands them to the main thread; the note the
    // window would show is printed.
    engine.motionFeed().changed = [this](MotionFeed::Property p) {
        if (p != MotionFeed::Property::knockNote) return;
        auto j = out_.at();
        j["knockNote"] = engine_->motionFeed().knockNote();
        out_.line(j);
    };
}

void FeedPrinter::flush() {
    if (!changed_) return;
    changed_ = false;
    const LiveFeed& feed = engine_->feed();
    if (printed_ && feed.gesture == lastLabel_ && feed.state == lastState_) return;
    printed_ = true;
    lastLabel_ = feed.gesture;
    lastState_ = feed.state;
    auto j = out_.at();
    j["label"] = lastLabel_;
    j["state"] = std::string(gestureStateName(lastState_));
    out_.line(j);
}

}  // namespace varrelin::replay

#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "HandFixtures.h"

namespace varrelin::test {

// What a test sets up inside the engine that no caller of the engine may: a click made a moment
// ago, a publish left queued, the periodic status check run now instead of by its timer, a
// calibration under way without the calibrator.
struct EngineInternals {
    static bool& calibrating(Engine& e) { return e.calibActive_; }
    static auto& calibrationStep(Engine& e) { return e.calibrationStep_; }
    static std::function<bool()>& calibrationOpen(Engine& e) { return e.calibrationOpen_; }
    static PressTracker& press(Engine& e) { return e.press_; }
    static FeedPublisher& publisher(Engine& e) { return e.publisher_; }
    static PeriodicStatus& status(Engine& e) { return e.status_; }
};

// Drives an EngineHarness with named hand poses at 30 frames per second.
struct EngineDriver {
    EngineHarness h;
    double t = 100;
    double dt = 1.0 / 30.0;

    explicit EngineDriver(EngineHarness::Options o = {}) : h(o), t(o.start) {}

    static HandSample hand(const std::string& pose, Point wrist = {0.5, 0.8}) {
        return HandBuilder::pose(pose).at(wrist).build();
    }
    // n frames of one pose at one wrist position.
    void frames(const std::string& pose, int n, Point wrist = {0.5, 0.8}) {
        for (int i = 0; i < n; ++i) one(hand(pose, wrist));
    }
    void one(const std::optional<HandSample>& s) {
        t += dt;
        h.frame(s, t);
    }
    void missing(int n) {
        for (int i = 0; i < n; ++i) one(std::nullopt);
    }
    Engine& e() { return *h.engine; }
    GestureState state() { return h.engine->gesture().state(); }
    const std::string& label() { return h.engine->feed().gesture; }
};

// The farthest any press lands from where the posted events last left the pointer (a left
// press's own move just before its button does not count as showing it); -1 without a press.
inline double farthestPressFromShown(const std::vector<PostedEvent>& ev) {
    using K = PostedEvent::Kind;
    std::optional<Point> shown, before;
    double farthest = -1;
    for (size_t i = 0; i < ev.size(); ++i) {
        const PostedEvent& e = ev[i];
        if (e.kind == K::down || e.kind == K::rightDown) {
            const bool own =
                e.kind == K::down && i > 0 && ev[i - 1].kind == K::move && ev[i - 1].p == e.p;
            const std::optional<Point> seen = own ? before : shown;
            farthest = std::max(farthest, seen ? hypot(e.p - *seen) : 1e9);
        }
        if (e.kind != K::scroll) {
            before = shown;
            shown = e.p;
        }
    }
    return farthest;
}

}  // namespace varrelin::test

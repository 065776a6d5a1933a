#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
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

// One step of a scripted run: a pose held for n frames (the wrist moved by `move` per frame,
// the thumb tip closing or opening on the index tip), or something else that happens.
struct Step {
    // A pose, "none" (no hand), "mouse" (real pointer event), "type" (key press), "typed" (keys
    // idle again), "off", "on" (touch control), or a setting "key=value".
    std::string what;
    int n = 1;
    Point move{0, 0};  // wrist per frame
    // The thumb tip's gap to the index tip (image heights), first to last frame; none: at rest.
    std::optional<std::pair<double, double>> thumb{};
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
    // Plays the steps in order, the wrist starting at {0.5, 0.8}.
    void play(const std::vector<Step>& steps) {
        Point wrist{0.5, 0.8};
        for (const auto& s : steps) {
            if (s.what == "mouse") {
                h.input.emit(t + 0.001);
            } else if (s.what == "type") {
                h.input.keyAge = 0.2;
            } else if (s.what == "typed") {
                h.input.keyAge = 1e9;
            } else if (s.what == "off" || s.what == "on") {
                h.setControl(s.what == "on");
            } else if (const auto eq = s.what.find('='); eq != std::string::npos) {
                h.set(s.what.substr(0, eq), s.what.substr(eq + 1));
            } else {
                for (int i = 0; i < s.n; ++i) {
                    wrist = wrist + s.move;
                    if (s.what == "none") {
                        missing(1);
                    } else if (s.thumb) {
                        const double u = s.n > 1 ? static_cast<double>(i) / (s.n - 1) : 1;
                        const double gap = s.thumb->first + (s.thumb->second - s.thumb->first) * u;
                        one(HandBuilder::pose(s.what).at(wrist).thumbToIndex(gap).build());
                    } else {
                        one(hand(s.what, wrist));
                    }
                }
            }
        }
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

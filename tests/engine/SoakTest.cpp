#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EngineDriver.h"
#include "common/Math.h"
#include "mapping/Calibrator.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

// Randomized gesture soak: many generated frame sequences through whole engines, checking after
// every step that buttons stay balanced, nothing is posted while control is off, the pointer
// stays on the screen and every press lands near where the pointer was last shown. The seed is
// fixed so a failure can be replayed.
class Soak {
  public:
    explicit Soak(uint32_t seed) : rng_(seed) {}

    struct Counts {
        int sequences = 0;
        long frames = 0;
        int presses = 0;
        int rightClicks = 0;
        int drags = 0;
        int scrolls = 0;  // scroll events posted
        int pauses = 0;   // real-mouse events and typing bursts
        int lost = 0;     // stretches without a hand
        int toggles = 0;  // control switched off or on
        int calibrations = 0;
    };

    void runEngine(Size screen, bool rightClickHold, int sequences) {
        EngineHarness::Options o;
        o.screen = screen;
        EngineDriver d(o);
        if (rightClickHold) d.h.set("rightClickHold", "true");
        screen_ = screen;
        seen_ = 0;
        leftDown_ = rightDown_ = dragInPress_ = false;
        shown_.reset();
        beforeShown_.reset();
        control_ = true;
        wrist_ = {0.5, 0.8};
        for (int s = 0; s < sequences && failures_ < kMaxFailures; ++s) {
            sequence_ = counts.sequences;
            sequence(d);
            ++counts.sequences;
        }
    }

    Counts counts;
    int failures_ = 0;

  private:
    static constexpr int kMaxFailures = 5;
    // How far from the last shown pointer a press may land (target assist and the click lock
    // move it a little; anything more is a click where the user never saw the pointer).
    static constexpr double kPressReach = 40;

    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(rng_()) / 4294967296.0);
    }
    int between(int lo, int hi) { return lo + static_cast<int>(rng_() % uint32_t(hi - lo + 1)); }
    bool chance(double p) { return uniform(0, 1) < p; }

    void fail(const std::string& what) {
        ++failures_;
        ADD_FAILURE() << "sequence " << sequence_ << " (screen " << screen_.width << "x"
                      << screen_.height << "): " << what << "\n  previous sequence: " << prevSteps_
                      << "\n  steps: " << steps_.str();
    }

    // Checks every event posted since the last check.
    void check(EngineDriver& d) {
        const auto& ev = d.h.desktop.events;
        if (!control_ && ev.size() > seen_) {
            fail(std::string("posted ") + postedKindName(ev[seen_].kind) +
                 " while control was off");
        }
        for (; seen_ < ev.size(); ++seen_) {
            const PostedEvent& e = ev[seen_];
            if (e.kind != K::scroll && (e.p.x < 0 || e.p.y < 0 || e.p.x > screen_.width - 1 ||
                                        e.p.y > screen_.height - 1)) {
                std::ostringstream m;
                m << postedKindName(e.kind) << " off the screen at " << e.p.x << "," << e.p.y;
                fail(m.str());
            }
            if (e.kind == K::down || e.kind == K::rightDown) checkShown(ev, seen_);
            switch (e.kind) {
                case K::down:
                    if (leftDown_ || rightDown_) fail("down while a button was already down");
                    leftDown_ = true;
                    dragInPress_ = false;
                    ++counts.presses;
                    break;
                case K::up:
                    if (!leftDown_) fail("up without a down");
                    leftDown_ = false;
                    break;
                case K::rightDown:
                    if (leftDown_ || rightDown_) fail("right down while a button was already down");
                    rightDown_ = true;
                    ++counts.rightClicks;
                    break;
                case K::rightUp:
                    if (!rightDown_) fail("right up without a right down");
                    rightDown_ = false;
                    break;
                case K::drag:
                    if (!leftDown_) fail("drag without a button down");
                    if (!dragInPress_) ++counts.drags;
                    dragInPress_ = true;
                    break;
                case K::scroll:
                    ++counts.scrolls;
                    break;
                case K::move:
                case K::warp:
                    break;
            }
            if (e.kind != K::scroll) {
                beforeShown_ = shown_;
                shown_ = e.p;
            }
        }
    }

    // A left press brings the pointer to its own position right before the button goes down;
    // the user saw the pointer where it stood before that.
    void checkShown(const std::vector<PostedEvent>& ev, size_t i) {
        const PostedEvent& e = ev[i];
        const bool ownMove = e.kind == K::down && i > 0 &&
                             (ev[i - 1].kind == K::move || ev[i - 1].kind == K::warp) &&
                             hypot(ev[i - 1].p - e.p) < 1e-9;
        const std::optional<Point> shown = ownMove ? beforeShown_ : shown_;
        std::ostringstream m;
        m << postedKindName(e.kind) << " at " << e.p.x << "," << e.p.y;
        if (!shown) {
            m << " before the pointer was ever shown";
            fail(m.str());
        } else if (const double gap = hypot(e.p - *shown); gap > kPressReach) {
            m << ", " << gap << " pt from the pointer last shown at " << shown->x << ","
              << shown->y;
            for (size_t k = i > 8 ? i - 8 : 0; k <= i; ++k)
                m << "\n   " << postedKindName(ev[k].kind) << " " << ev[k].p.x << "," << ev[k].p.y;
            fail(m.str());
        }
    }

    void frames(EngineDriver& d, const std::string& pose, int n, Point step) {
        const double scale = uniform(0.7, 1.3);
        for (int i = 0; i < n; ++i) {
            wrist_ = {clamp(wrist_.x + step.x + uniform(-0.002, 0.002), -0.2, 1.2),
                      clamp(wrist_.y + step.y + uniform(-0.002, 0.002), -0.2, 1.4)};
            d.one(HandBuilder::pose(pose).at(wrist_).scale(scale).build());
            ++counts.frames;
            check(d);
        }
    }

    void missing(EngineDriver& d, int n) {
        d.missing(n);
        counts.frames += n;
        check(d);
    }

    void setControl(EngineDriver& d, bool on) {
        d.h.setControl(on);
        // Switching off may release a held button; that is the last thing allowed to post.
        control_ = true;
        check(d);
        control_ = on;
        ++counts.toggles;
    }

    Point randomStep(double size) {
        const double a = uniform(0, 6.283185307179586);
        return {size * std::cos(a), size * std::sin(a)};
    }

    void step(EngineDriver& d) {
        const int kind = between(0, 13);
        switch (kind) {
            case 0:
            case 1: {
                const int n = between(1, 20);
                steps_ << "point" << n << " ";
                frames(d, "point", n, randomStep(uniform(0, 0.01)));
                break;
            }
            case 2:
            case 3: {  // click or long press
                const int n = between(1, 50);
                steps_ << "pinch" << n << " ";
                frames(d, "pinch", n, {0, 0});
                break;
            }
            case 4:
            case 5: {  // drag
                const int n = between(3, 30);
                steps_ << "drag" << n << " ";
                frames(d, "pinch", 2, {0, 0});
                frames(d, "pinch", n, randomStep(uniform(0.003, 0.02)));
                break;
            }
            case 6: {
                const int n = between(1, 30);
                steps_ << "twoFinger" << n << " ";
                frames(d, "twoFinger", n, {0, uniform(-0.015, 0.015)});
                break;
            }
            case 7: {
                const int n = between(1, 45);
                const bool palm = chance(0.6);
                steps_ << (palm ? "openPalm" : "fist") << n << " ";
                frames(d, palm ? "openPalm" : "fist", n, {0, 0});
                break;
            }
            case 8: {
                const int n = between(1, 12);
                steps_ << "none" << n << " ";
                missing(d, n);
                ++counts.lost;
                break;
            }
            case 9: {  // the real mouse moves
                steps_ << "mouse ";
                d.h.input.emit(d.t + uniform(0, 0.03));
                d.h.settle();
                check(d);
                ++counts.pauses;
                break;
            }
            case 10: {  // a burst of typing
                const int n = between(1, 20);
                steps_ << "type" << n << " ";
                d.h.input.keyAge = uniform(0, 0.5);
                frames(d, "point", n, {0, 0});
                d.h.input.keyAge = 1e9;
                ++counts.pauses;
                break;
            }
            case 11: {
                if (control_ && chance(0.5)) {
                    // Control goes off, the hand holds still for a while and control comes back
                    // on: the pointer must be shown where the hand points before any press.
                    const int n = between(1, 40);
                    steps_ << "offStill" << n << " on ";
                    setControl(d, false);
                    frames(d, "point", n, {0, 0});
                    setControl(d, true);
                } else {
                    steps_ << (control_ ? "off " : "on ");
                    setControl(d, !control_);
                }
                break;
            }
            case 12: {  // calibration started, fed a few frames, then left or cancelled
                if (!d.e().canCalibrate()) break;
                const bool aim = chance(0.5);
                const int n = between(1, 40);
                steps_ << "calib" << (aim ? "Aim" : "Trackpad") << n << " ";
                d.e().startCalibration(aim ? CalibMode::aim : CalibMode::trackpad);
                d.h.settle();
                check(d);
                ++counts.calibrations;
                frames(d, chance(0.5) ? "point" : "pinch", n, randomStep(0.005));
                if (chance(0.7)) {
                    d.e().cancelCalibration();
                    d.h.settle();
                    check(d);
                }
                break;
            }
            case 13: {  // the wrist jumps, or time passes without frames
                if (chance(0.5)) {
                    wrist_ = {uniform(-0.1, 1.1), uniform(-0.1, 1.2)};
                    steps_ << "jump ";
                } else {
                    const double gap = uniform(0.05, 2.5);
                    steps_ << "gap ";
                    d.t += gap;
                    d.h.advanceTo(d.t);
                    check(d);
                }
                break;
            }
        }
    }

    void sequence(EngineDriver& d) {
        prevSteps_ = steps_.str();
        steps_.str("");
        const int n = between(2, 10);
        for (int i = 0; i < n; ++i) step(d);

        // End it: the hand leaves, or control goes off; either way no button may stay down.
        if (d.e().calibrating()) {
            d.e().cancelCalibration();
            d.h.settle();
            check(d);
        }
        if (control_ && chance(0.3)) {
            steps_ << "off(end) ";
            setControl(d, false);
        } else {
            steps_ << "none8(end) ";
            missing(d, 8);
            ++counts.lost;
        }
        if (leftDown_ || rightDown_) fail("a button is still down at the end of the sequence");
        if (d.e().press().buttonDown()) fail("the engine still holds a button");
        if (!control_) setControl(d, true);
    }

    std::mt19937 rng_;
    Size screen_;
    size_t seen_ = 0;
    bool leftDown_ = false;
    bool rightDown_ = false;
    bool dragInPress_ = false;
    std::optional<Point> shown_;        // where the last posted pointer event left the pointer
    std::optional<Point> beforeShown_;  // and the one before that
    bool control_ = true;
    Point wrist_{0.5, 0.8};
    int sequence_ = 0;
    std::ostringstream steps_;
    std::string prevSteps_;
};

TEST(GestureSoak, ThousandsOfRandomSequencesKeepTheInvariants) {
    // A fixed seed, and seeds that once found a press landing away from the shown pointer;
    // VARRELIN_SOAK_SEED runs another one when looking for new faults.
    std::vector<uint32_t> seeds = {20261215, 3, 16, 26};
    if (const char* seed = std::getenv("VARRELIN_SOAK_SEED"))
        seeds = {static_cast<uint32_t>(std::strtoul(seed, nullptr, 10))};
    for (const uint32_t seed : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Soak soak(seed);
        const std::vector<Size> screens = {{1920, 1080}, {1280, 800}, {3840, 2160}, {1024, 768}};
        for (int engine = 0; engine < 24 && soak.failures_ == 0; ++engine)
            soak.runEngine(screens[engine % screens.size()], engine % 2 == 1, 125);

        const auto& c = soak.counts;
        std::printf(
            "soak (seed %u): %d sequences, %ld frames, %d presses, %d right clicks, %d drags, "
            "%d scroll events, %d pauses, %d lost-hand stretches, %d control toggles, "
            "%d calibration starts\n",
            seed, c.sequences, c.frames, c.presses, c.rightClicks, c.drags, c.scrolls, c.pauses,
            c.lost, c.toggles, c.calibrations);
        // The generator must actually reach every kind of gesture, or the invariants prove little.
        EXPECT_GE(c.sequences, 3000);
        EXPECT_GT(c.presses, 100);
        EXPECT_GT(c.drags, 50);
        EXPECT_GT(c.scrolls, 50);
        EXPECT_GT(c.rightClicks, 0);
        EXPECT_GT(c.pauses, 100);
        EXPECT_GT(c.calibrations, 100);
    }
}

}  // namespace
}  // namespace varrelin::test

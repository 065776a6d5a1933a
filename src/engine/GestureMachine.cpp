#include "engine/GestureMachine.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "analysis/PoseAnalyzer.h"
#include "common/Format.h"
#include "common/Math.h"

namespace varrelin {

PinchThresholds PinchThresholds::forSensitivity(double sensitivity) {
    PinchThresholds th;
    th.down = sensitivity * 0.16 + 0.12;
    th.up = th.down + 0.1;
    th.approach = std::max(0.45, 1.6 * th.up);
    return th;
}

GestureMachine::GestureMachine(const Settings& settings, const ControlState& control,
                               const PointerMapping& pointer, const ScreenSpace& screen,
                               const UserInput& userInput, PointerSmoother& smoother,
                               PressTracker& press, Scroller& scroller, Glide& glide, Dwell& dwell,
                               FeedPublisher& publisher, Hooks hooks)
    : settings_(settings),
      control_(control),
      pointer_(pointer),
      screen_(screen),
      userInput_(userInput),
      smoother_(smoother),
      press_(press),
      scroller_(scroller),
      glide_(glide),
      dwell_(dwell),
      publisher_(publisher),
      hooks_(std::move(hooks)) {}

void GestureMachine::log(const std::string& line) {
    if (hooks_.log) hooks_.log(line);
}

void GestureMachine::setOverlay(Point p, OverlayMode mode, bool visible, double hold) {
    if (hooks_.setOverlay) hooks_.setOverlay(p, mode, visible, hold);
}

void GestureMachine::gestureStep(const std::optional<HandSample>& sample, double t, double aspect) {
    // Yield to the real devices; such a frame counts neither as present nor as missing.
    const double userT = hooks_.userPointerT ? hooks_.userPointerT() : -100;
    const double keyAge = userInput_.secondsSinceLastKeyDown();
    if (t - userT < yieldSeconds) {
        disengage("Paused \u2014 you're using the trackpad/mouse");
        return;
    }
    if (keyAge < 1.0) {
        disengage("Paused \u2014 you're typing");
        return;
    }

    std::optional<HandFeatures> f;
    if (sample) f = PoseAnalyzer::features(*sample, aspect);
    if (!f) {
        missingHand();
        return;
    }

    missing_ = 0;
    lastHandT_ = t;

    const PinchThresholds th = PinchThresholds::forSensitivity(settings_.pinchSensitivity);
    const Pose raw = PoseAnalyzer::classify(*f, th.down, th.up);
    debounce(raw);

    const double hold = gstate_ == GestureState::pressing ? press_.holdProgress(t) : 0;

    publisher_.publishMetricsIfDue(t, [&] {
        HandMetrics m;
        m.pose = std::string(poseName(pose_));
        m.ext = f->ext;
        m.pinch = f->pinch;
        m.down = th.down;
        m.hold = hold;
        return m;
    });

    const Point m0 = pointer_.toScreen(*f);
    GestureFrame fr{*f, raw, th, t, hold, m0, smoother_.blend(m0, t), aspect};
    if (t - lastLogT_ > 0.5) {
        lastLogT_ = t;
        logHand(fr);
    }

    bool toTail = true;
    switch (gstate_) {
        case GestureState::none:
            toTail = stateNone(fr);
            break;
        case GestureState::hover:
            toTail = stateHover(fr);
            break;
        case GestureState::pressing:
        case GestureState::dragging:
            pressStep(fr);
            break;
        case GestureState::scrolling:
            scrollStep(fr);
            break;
    }
    if (toTail) tail(fr);
}

void GestureMachine::debounce(Pose raw) {
    if (raw == candidatePose_) {
        ++candidateFrames_;
    } else {
        candidatePose_ = raw;
        candidateFrames_ = 1;
    }
    int needed = 4;
    if (raw == Pose::point || raw == Pose::pinch) needed = 2;
    if (raw == Pose::twoFinger) needed = 3;
    if (candidateFrames_ >= needed) pose_ = raw;
}

void GestureMachine::missingHand() {
    if (++missing_ <= 5) return;  // a short tracker glitch changes nothing
    glide_.stop();
    dwell_.cancel();
    if ((gstate_ == GestureState::pressing || gstate_ == GestureState::dragging) &&
        press_.buttonDown()) {
        press_.releaseButton(cursor_, press_.clickCount());
    }
    if (gstate_ != GestureState::none) {
        gstate_ = GestureState::none;
        setOverlay(cursor_, OverlayMode::hover, false, 0);
    }
    pose_ = candidatePose_ = Pose::other;
    candidateFrames_ = 0;
    publisher_.publish(
        publisher_.hasImage() ? "Show your hand to the camera" : "Starting camera\u2026",
        GestureState::none);
    publisher_.clearHand();
}

void GestureMachine::disengage(const std::string& label) {
    if (press_.buttonDown()) press_.releaseButton(cursor_, press_.clickCount());
    glide_.stop();
    dwell_.cancel();
    if (gstate_ != GestureState::none) {
        gstate_ = GestureState::none;
        setOverlay(cursor_, OverlayMode::hover, false, 0);
    }
    pose_ = candidatePose_ = Pose::other;
    candidateFrames_ = 0;
    neutralSince_.reset();
    publisher_.publish(label, GestureState::none);
}

void GestureMachine::controlSwitched(bool on, double now) {
    if (on) {
        // Show the pointer and the ring where the hand points, though the hand holds still, and
        // before the next frame can press there: the glide starts afresh, so its first tick posts
        // even where the glide stood (without posting) while control was off.
        const bool pointing = gstate_ == GestureState::hover && pose_ == Pose::point;
        if (pointing) {
            glide_.stop();
            glide_.setGlide(cursor_, now, false);
        }
        // The click lock looks back for where the pointer was; positions from while control
        // was off were never shown, so a press may not land on one of them.
        history_.clear();
        // Nor on a cursor that a resting, pinching or scrolling hand carried on unseen: such a
        // hand takes control afresh by pointing, which shows the pointer before anything presses.
        if (gstate_ != GestureState::none && !pointing)
            disengage("Point with your index finger to take control");
        return;
    }
    // Control went off: let go of the button and the pointer, keep following the hand.
    if (press_.buttonDown()) press_.releaseButton(cursor_, 1);
    glide_.stop();
    dwell_.cancel();
    if (gstate_ != GestureState::none) gstate_ = GestureState::hover;
}

void GestureMachine::handOverToCalibration() {
    press_.releaseButton(cursor_, press_.clickCount());
    glide_.stop();
    dwell_.cancel();
    gstate_ = GestureState::none;
}

bool GestureMachine::stateNone(GestureFrame& fr) {
    if (pose_ != Pose::point) {
        publisher_.publish("Point with your index finger to take control", GestureState::none);
        return false;
    }
    gstate_ = GestureState::hover;
    cursor_ = smoother_.seed(fr.m0, fr.t);
    press_.cancelApproach();
    history_.clear();
    neutralSince_.reset();
    if (hooks_.assistReset) hooks_.assistReset();
    glide_.setGlide(cursor_, fr.t, false);
    return true;
}

bool GestureMachine::stateHover(GestureFrame& fr) {
    if (pose_ != Pose::point) dwell_.cancel();  // a pinch, scroll or rest ends a dwell
    if (pose_ == Pose::twoFinger && settings_.twoFingerScroll) {
        scroller_.start(fr);
        gstate_ = GestureState::scrolling;
        return true;
    }
    if (pose_ == Pose::pinch && settings_.pinchClick) {
        cursor_ = press_.start(fr, cursor_, history_);
        gstate_ = GestureState::pressing;
        return true;
    }
    if (pose_ != Pose::point) {
        // A resting hand keeps the pointer where it is for a moment before control is dropped.
        glide_.settle();
        if (!neutralSince_) neutralSince_ = fr.t;
        if (fr.t - *neutralSince_ > 1.0) {
            disengage("Point with your index finger to take control");
            return false;
        }
        fr.label = "Holding \u2014 point to continue";
        fr.mode = OverlayMode::hover;
        return true;
    }
    if (fr.raw == Pose::fist || fr.raw == Pose::openPalm || fr.raw == Pose::other) {
        // The hand is leaving the pointing shape (curling, opening or in between): neither its
        // fingertip nor its knuckles aim now, and a curl would start the pinch approach. Until
        // the new shape is certain the pointer settles where it is, where a press would go.
        glide_.setGlide(cursor_, fr.t, false);
        return true;
    }
    pointerMotion(fr);
    return true;
}

void GestureMachine::pressStep(GestureFrame& fr) {
    const auto phase = gstate_ == GestureState::dragging ? PressTracker::Phase::dragging
                                                         : PressTracker::Phase::pressing;
    const PressTracker::Step step = press_.step(fr, phase, cursor_);
    cursor_ = step.cursor;
    switch (step.phase) {
        case PressTracker::Phase::pressing:
            break;
        case PressTracker::Phase::dragging:
            gstate_ = GestureState::dragging;
            break;
        case PressTracker::Phase::released:
            backToHover(fr);
            neutralSince_.reset();
            break;
    }
}

void GestureMachine::scrollStep(GestureFrame& fr) {
    if (!scroller_.step(fr, pose_)) backToHover(fr);
}

void GestureMachine::backToHover(const GestureFrame& fr) {
    gstate_ = GestureState::hover;
    smoother_.reanchor(cursor_, fr.m0, fr.t);
    press_.cancelApproach();
    history_.clear();
    pose_ = candidatePose_ = Pose::other;
    candidateFrames_ = 0;
}

void GestureMachine::pointerMotion(GestureFrame& fr) {
    neutralSince_.reset();
    const Point target = press_.approachTarget(fr);
    auto& sm = smoother_;
    sm.chain(target, fr.m, fr.t, screen_.directCalibration(), settings_.smoothing);

    Point unclamped = sm.rawCursor();
    bool locked = false;
    if (settings_.snapToButtons && control_.engineControl && control_.accessibility &&
        hooks_.assistAdjust) {
        std::tie(locked, unclamped) = hooks_.assistAdjust(unclamped, sm.cursorSpeed(), fr.t);
    }
    // The precision stage's lag (and a knuckle-based target) can carry the chain past the edge;
    // the pointer, and every press made from it, stays on the screen.
    cursor_ = screen_.clamp(unclamped);
    glide_.setGlide(cursor_, fr.t, false);
    if (locked) {
        // Jump onto the button rather than glide towards it.
        glide_.dropVelocity();
        fr.label = "Locked on button \u2014 pinch to click";
    }

    history_.push_back({fr.t, cursor_, fr.f.pinch});
    while (!history_.empty() && fr.t - history_.front().t > 0.5) history_.pop_front();
    for (const auto& h : history_) {
        if (fr.t - h.t < 0.35) {
            lastStableCursor_ = h.p;
            break;
        }
    }
    fr.mode = OverlayMode::hover;
    // While the thumb closes on the index finger the pointer holds still on the knuckles, and
    // the pinch that follows clicks: no dwell runs then.
    if (settings_.dwellClick && control_.engineControl && !press_.approaching()) {
        // The screen's edge holds the pointer (and the mapped fingertip) while the hand may move
        // on past it: the dwell measures the hand.
        const Point hand = unclamped + (pointer_.toScreenUnclamped(fr.f) - fr.m0);
        if (const auto at = dwell_.step(hand, cursor_, fr.t, press_.lastSyntheticClickT())) {
            log(format("dwell click at %d,%d", static_cast<int>(at->x), static_cast<int>(at->y)));
            // A click of its own: a pinch right after it is no double click.
            press_.click(*at, fr.t, false);
            fr.label = "Dwell click";
        }
    } else {
        dwell_.cancel();
    }
}

void GestureMachine::tail(GestureFrame& fr) {
    const bool on = control_.engineControl;
    const bool glided =
        (gstate_ == GestureState::hover || gstate_ == GestureState::dragging) && glide_.active();
    if (!glided) {
        setOverlay(cursor_, fr.mode, on && settings_.showRing, fr.hold);
    } else if (const auto arc = dwell_.arcChange(fr.t)) {
        setOverlay(cursor_, fr.mode, on && settings_.showRing, *arc);  // a resting pointer
    }
    glide_.setMode(fr.mode);
    if (!on) fr.label += " \u00b7 preview";
    publisher_.publish(fr.label, gstate_);

    const double m = clamp((fr.f.pinch - fr.th.down) / (1.5 * fr.th.up - fr.th.down), 0, 1);
    publisher_.publishPinchIfChanged(m, fr.t);
}

void GestureMachine::logHand(const GestureFrame& fr) {
    const auto& f = fr.f;
    log(
        format("hand state=%s pose=%s raw=%s pinch=%.2f mid=%.2f lift=%.2f/%.2f "
               "reach I%.2f M%.2f R%.2f L%.2f straight I%.2f M%.2f R%.2f L%.2f",
               std::string(gestureStateName(gstate_)).c_str(), std::string(poseName(pose_)).c_str(),
               std::string(poseName(fr.raw)).c_str(), f.pinch, f.midPinch, f.fingerLift,
               scroller_.liftNeutral(), f.reach[0], f.reach[1], f.reach[2], f.reach[3],
               f.straightness[0], f.straightness[1], f.straightness[2], f.straightness[3]));
}

}  // namespace varrelin

#include "engine/GestureMachine.h"

#include <algorithm>
#include <cmath>

#include "analysis/PoseAnalyzer.h"
#include "common/Format.h"
#include "common/Math.h"
#include "engine/Engine.h"

namespace varrelin {

PinchThresholds PinchThresholds::forSensitivity(double sensitivity) {
    PinchThresholds th;
    th.down = sensitivity * 0.16 + 0.12;
    th.up = th.down + 0.1;
    th.approach = std::max(0.45, 1.6 * th.up);
    return th;
}

void GestureMachine::gestureStep(Engine& e, const std::optional<HandSample>& sample, double t) {
    // Yield to the real devices; such a frame counts neither as present nor as missing.
    const double userT = e.userPointerT();
    const double keyAge = e.services().userInput.secondsSinceLastKeyDown();
    if (t - userT < Engine::yieldSeconds) {
        disengage(e, "Paused \u2014 you're using the trackpad/mouse");
        return;
    }
    if (keyAge < 1.0) {
        disengage(e, "Paused \u2014 you're typing");
        return;
    }

    std::optional<HandFeatures> f;
    if (sample) f = PoseAnalyzer::features(*sample, e.pipeline.aspect);
    if (!f) {
        missingHand(e);
        return;
    }

    missing = 0;
    lastHandT = t;

    const PinchThresholds th = PinchThresholds::forSensitivity(e.settings.pinchSensitivity);
    const Pose raw = PoseAnalyzer::classify(*f, th.down, th.up);
    debounce(raw);

    double hold = 0;
    if (gstate == GestureState::pressing && !e.press.rightFired && e.settings.rightClickGesture) {
        hold = clamp((t - e.press.pressT - 0.15) / 1.05, 0, 1);
    }

    auto& pub = e.publisher;
    if (t - pub.lastMetricsT > 0.2) {
        pub.lastMetricsT = t;
        pub.uiMetrics = true;
        HandMetrics m;
        m.pose = std::string(poseName(pose));
        m.ext = f->ext;
        m.pinch = f->pinch;
        m.down = th.down;
        m.hold = hold;
        pub.sendMetrics(m);
    }

    const Point m0 = e.pointer.toScreen(*f);
    GestureFrame fr{*f, raw, th, t, hold, m0, e.smoother.blend(m0, t)};
    if (t - lastLogT > 0.5) {
        lastLogT = t;
        logHand(e, fr);
    }

    bool toTail = true;
    switch (gstate) {
        case GestureState::none:
            toTail = stateNone(e, fr);
            break;
        case GestureState::hover:
            toTail = stateHover(e, fr);
            break;
        case GestureState::pressing:
        case GestureState::dragging:
            e.press.step(e, fr);
            break;
        case GestureState::scrolling:
            e.scroller.step(e, fr);
            break;
    }
    if (toTail) tail(e, fr);
}

void GestureMachine::debounce(Pose raw) {
    if (raw == candidatePose) {
        ++candidateFrames;
    } else {
        candidatePose = raw;
        candidateFrames = 1;
    }
    int needed = 4;
    if (raw == Pose::point || raw == Pose::pinch) needed = 2;
    if (raw == Pose::twoFinger) needed = 3;
    if (candidateFrames >= needed) pose = raw;
}

void GestureMachine::missingHand(Engine& e) {
    if (++missing <= 5) return;  // a short tracker glitch changes nothing
    e.glide.stop();
    e.dwell.cancel();
    if ((gstate == GestureState::pressing || gstate == GestureState::dragging) &&
        e.press.buttonDown) {
        e.press.releaseButton(e, cursor, e.press.clickCount);
    }
    if (gstate != GestureState::none) {
        gstate = GestureState::none;
        e.setOverlay(cursor, OverlayMode::hover, false, 0);
    }
    pose = candidatePose = Pose::other;
    candidateFrames = 0;
    auto& pub = e.publisher;
    pub.publish(pub.hasImageLocal ? "Show your hand to the camera" : "Starting camera\u2026",
                GestureState::none);
    if (pub.uiPinch != 1) {
        pub.uiPinch = 1;
        pub.sendPinch(1);
    }
    if (pub.uiMetrics) {
        pub.uiMetrics = false;
        pub.sendMetrics(std::nullopt);
    }
}

void GestureMachine::disengage(Engine& e, const std::string& label) {
    if (e.press.buttonDown) e.press.releaseButton(e, cursor, e.press.clickCount);
    e.glide.stop();
    e.dwell.cancel();
    if (gstate != GestureState::none) {
        gstate = GestureState::none;
        e.setOverlay(cursor, OverlayMode::hover, false, 0);
    }
    pose = candidatePose = Pose::other;
    candidateFrames = 0;
    neutralSince.reset();
    e.publisher.publish(label, GestureState::none);
}

bool GestureMachine::stateNone(Engine& e, GestureFrame& fr) {
    if (pose != Pose::point) {
        e.publisher.publish("Point with your index finger to take control", GestureState::none);
        return false;
    }
    gstate = GestureState::hover;
    cursor = e.smoother.seed(fr.m0, fr.t);
    e.press.approach.reset();
    history.clear();
    neutralSince.reset();
    if (e.assistReset) e.assistReset();
    e.setGlide(cursor, fr.t, false);
    return true;
}

bool GestureMachine::stateHover(Engine& e, GestureFrame& fr) {
    if (pose != Pose::point) e.dwell.cancel();  // a pinch, scroll or rest ends a dwell
    if (pose == Pose::twoFinger && e.settings.twoFingerScroll) {
        e.scroller.start(e, fr);
        return true;
    }
    if (pose == Pose::pinch && e.settings.pinchClick) {
        e.press.start(e, fr);
        return true;
    }
    if (pose != Pose::point) {
        // A resting hand keeps the pointer where it is for a moment before control is dropped.
        e.glide.stop();
        if (!neutralSince) neutralSince = fr.t;
        if (fr.t - *neutralSince > 1.0) {
            disengage(e, "Point with your index finger to take control");
            return false;
        }
        fr.label = "Holding \u2014 point to continue";
        fr.mode = OverlayMode::hover;
        return true;
    }
    pointerMotion(e, fr);
    return true;
}

void GestureMachine::pointerMotion(Engine& e, GestureFrame& fr) {
    neutralSince.reset();
    const Point target = e.press.approachTarget(e, fr);
    auto& sm = e.smoother;
    sm.chain(target, fr.m, fr.t, e.directCalibration(), e.settings.smoothing);

    if (e.settings.snapToButtons && e.control.controlEnabled && e.control.accessibility &&
        e.assistAdjust) {
        const auto [locked, p] = e.assistAdjust(sm.rawCursor, sm.cursorSpeed, fr.t);
        cursor = e.clampToScreen(p);
        e.setGlide(cursor, fr.t, false);
        if (locked) {
            // Jump onto the button rather than glide towards it.
            e.glide.dropVelocity();
            fr.label = "Locked on button \u2014 pinch to click";
        }
    } else {
        // The precision stage's lag (and a knuckle-based target) can carry the chain past the
        // edge; the pointer, and every press made from it, stays on the screen.
        cursor = e.clampToScreen(sm.rawCursor);
        e.setGlide(cursor, fr.t, false);
    }

    history.push_back({fr.t, cursor, fr.f.pinch});
    while (!history.empty() && fr.t - history.front().t > 0.5) history.pop_front();
    for (const auto& h : history) {
        if (fr.t - h.t < 0.35) {
            lastStableCursor = h.p;
            break;
        }
    }
    fr.mode = OverlayMode::hover;
    if (e.settings.dwellClick && e.control.controlEnabled) {
        if (const auto at = e.dwell.step(cursor, fr.t, e.press.lastSyntheticClickT)) {
            e.log(format("dwell click at %d,%d", static_cast<int>(at->x), static_cast<int>(at->y)));
            e.press.mouseDown(e, *at, fr.t);
            e.press.releaseButton(e, *at, e.press.clickCount);
            fr.label = "Dwell click";
        }
    } else {
        e.dwell.cancel();
    }
}

void GestureMachine::tail(Engine& e, GestureFrame& fr) {
    const bool on = e.control.controlEnabled;
    const bool glided =
        (gstate == GestureState::hover || gstate == GestureState::dragging) && e.glide.active();
    if (!glided) {
        e.setOverlay(cursor, fr.mode, on && e.settings.showRing, fr.hold);
    } else if (const auto arc = e.dwell.arcChange(fr.t)) {
        e.setOverlay(cursor, fr.mode, on && e.settings.showRing, *arc);  // a resting pointer
    }
    e.glide.setMode(fr.mode);
    if (!on) fr.label += " \u00b7 preview";
    auto& pub = e.publisher;
    pub.publish(fr.label, gstate);

    const double m = clamp((fr.f.pinch - fr.th.down) / (1.5 * fr.th.up - fr.th.down), 0, 1);
    if (std::abs(pub.uiPinch - m) > 0.04 && fr.t - pub.lastPinchPublishT > 0.1) {
        pub.lastPinchPublishT = fr.t;
        pub.uiPinch = m;
        pub.sendPinch(m);
    }
}

void GestureMachine::logHand(Engine& e, const GestureFrame& fr) {
    const auto& f = fr.f;
    e.log(
        format("hand state=%s pose=%s raw=%s pinch=%.2f mid=%.2f lift=%.2f/%.2f "
               "reach I%.2f M%.2f R%.2f L%.2f straight I%.2f M%.2f R%.2f L%.2f",
               std::string(gestureStateName(gstate)).c_str(), std::string(poseName(pose)).c_str(),
               std::string(poseName(fr.raw)).c_str(), f.pinch, f.midPinch, f.fingerLift,
               e.scroller.liftNeutral, f.reach[0], f.reach[1], f.reach[2], f.reach[3],
               f.straightness[0], f.straightness[1], f.straightness[2], f.straightness[3]));
}

}  // namespace varrelin

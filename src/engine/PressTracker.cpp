#include "engine/PressTracker.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "engine/Engine.h"

namespace varrelin {

Point PressTracker::approachTarget(Engine& e, GestureFrame& fr) {
    const auto& f = fr.f;
    const auto knucklePoint = [&] {
        return approach->base + e.screenOf(f.knuckles, approach->dir) -
               e.screenOf(approach->knuckles, approach->dir);
    };
    if (e.settings.pinchClick && f.pinch < fr.th.approach) {
        if (!approach) {
            const auto& last = e.smoother.lastSmooth;
            // The pointing direction stays as it was when the fingers began to close.
            approach = Approach{last ? *last : fr.m, f.knuckles, f.indexDir};
        }
        return knucklePoint();
    }
    if (!approach) return fr.m;
    if (f.pinch > fr.th.approach + 0.08) {
        // The fingers opened again: drift back from the knuckle point onto the fingertip.
        const Point k = knucklePoint();
        e.smoother.releaseOffset = k - fr.m0;
        e.smoother.releaseT = fr.t;
        approach.reset();
        return fr.m;
    }
    return knucklePoint();
}

void PressTracker::start(Engine& e, GestureFrame& fr) {
    auto& g = e.gesture;
    const auto& f = fr.f;
    // Click lock: where the pointer was when the fingers were furthest apart just before.
    Point s = g.cursor;
    double best = -1;
    // Distances equal but for rounding count as equal, so the most recent of them wins; else
    // rounding noise in a steady hand picks a frame from up to 0.45 s back, where the moving
    // pointer is long gone.
    constexpr double kSameDistance = 1e-9;
    for (const auto& h : g.history) {
        if (fr.t - h.t < 0.45 && h.pinch >= best - kSameDistance) {
            best = std::max(best, h.pinch);
            s = h.p;
        }
    }
    e.log(format("click lock: drift avoided %.0f px (knuckle lock %s)", hypot(g.cursor - s),
                 approach ? "on" : "off"));
    approach.reset();
    g.cursor = s;
    lockPos = s;
    lockDir = f.indexDir;
    lockRef = e.screenOf(f.knuckles, f.indexDir);
    lockKnuckles = f.knuckles;
    lockPalm = f.palm;
    pressT = fr.t;
    sentDown = false;
    rightFired = false;
    releaseFrames = 0;
    e.smoother.dragFilter.reset();
    e.smoother.dragFilter.filter(lockPos, fr.t);
    e.glide.stop();
    g.gstate = GestureState::pressing;
    if (!e.settings.rightClickGesture) {
        mouseDown(e, lockPos, fr.t);
        sentDown = true;
        e.log(format("press at %d,%d", static_cast<int>(lockPos.x), static_cast<int>(lockPos.y)));
    }
    fr.label = "Pinch";
    fr.mode = OverlayMode::pressed;
}

void PressTracker::mouseDown(Engine& e, Point p, double t) {
    if (!e.control.controlEnabled) return;
    const bool repeated =
        t - lastDownT < e.services().display.doubleClickInterval() && hypot(p - lastDownPos) < 12;
    clickCount = repeated ? clickCount + 1 : 1;
    lastDownT = t;
    lastDownPos = p;
    e.mouse().move(p, e.control.accessibility);
    e.mouse().button(MouseEventType::leftDown, p, MouseButton::left, clickCount);
    lastSyntheticClickT = t;
    buttonDown = true;
    OverlayController* overlay = &e.services().overlay;
    e.ui([overlay, p] { overlay->ripple(p, kAccentCyan); });
}

void PressTracker::releaseButton(Engine& e, Point p, int clicks) {
    if (!buttonDown) return;
    e.mouse().button(MouseEventType::leftUp, p, MouseButton::left, clicks);
    buttonDown = false;
}

void PressTracker::step(Engine& e, GestureFrame& fr) {
    auto& g = e.gesture;
    const auto& f = fr.f;
    const Point d = e.screenOf(f.knuckles, lockDir) - lockRef;
    const double dx = (f.knuckles.x - lockKnuckles.x) * e.pipeline.aspect;
    const double dy = f.knuckles.y - lockKnuckles.y;
    const double h = std::sqrt(dx * dx + dy * dy) / std::max(lockPalm, 0.02);

    releaseFrames = f.pinch > fr.th.up ? releaseFrames + 1 : 0;
    if (releaseFrames >= 2) {
        const bool dragging = g.gstate == GestureState::dragging;
        if (dragging || sentDown) {
            releaseButton(e, dragging ? g.cursor : lockPos, clickCount);
            if (!dragging) e.log(format("click (release) handMoved=%.2f palm", h));
        } else if (!rightFired) {
            // The press was deferred for a possible right-click: click now, down and up.
            mouseDown(e, lockPos, fr.t);
            releaseButton(e, lockPos, clickCount);
            e.log(
                format("click at %d,%d", static_cast<int>(lockPos.x), static_cast<int>(lockPos.y)));
        }
        endPress(e, fr);
        fr.label = "Released";
        fr.mode = OverlayMode::hover;
        return;
    }

    if (g.gstate == GestureState::pressing) {
        if (!rightFired && h > 0.33) {
            if (!sentDown) {
                mouseDown(e, lockPos, fr.t);
                sentDown = true;
            }
            e.log(format("drag start handMoved=%.2f palm", h));
            g.gstate = GestureState::dragging;
            fr.label = "Dragging";
            fr.mode = OverlayMode::pressed;
            return;
        }
        const bool rightHold = e.settings.rightClickGesture;
        if (rightHold && !rightFired && fr.t - pressT > holdSeconds) {
            rightFired = true;
            e.log(format("right-click (hold) at %d,%d", static_cast<int>(lockPos.x),
                         static_cast<int>(lockPos.y)));
            if (e.control.controlEnabled) {
                e.mouse().rightClick(lockPos);
                lastSyntheticClickT = fr.t;
                OverlayController* overlay = &e.services().overlay;
                const Point at = lockPos;
                e.ui([overlay, at] { overlay->ripple(at, kViolet); });
            }
        }
        if (rightFired) {
            fr.label = "Right-click";
        } else if (rightHold) {
            fr.label = "Pinch \u2014 release to click, keep holding for right-click";
        } else {
            fr.label = "Pressed \u2014 release to click, move to drag";
        }
        fr.mode = OverlayMode::pressed;
        return;
    }

    // Dragging: the pointer follows the knuckles from the lock position.
    g.cursor = e.clampToScreen(e.smoother.dragFilter.filter(lockPos + d, fr.t));
    e.setGlide(g.cursor, fr.t, true);
    fr.label = "Dragging";
    fr.mode = OverlayMode::pressed;
}

void PressTracker::endPress(Engine& e, GestureFrame& fr) {
    auto& g = e.gesture;
    e.smoother.reanchor(g.cursor, fr.m0, fr.t);
    approach.reset();
    g.history.clear();
    g.gstate = GestureState::hover;
    g.pose = g.candidatePose = Pose::other;
    g.candidateFrames = 0;
    g.neutralSince.reset();
}

}  // namespace varrelin

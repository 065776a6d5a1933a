/*
 * Carries a pinch from the closing of the fingers to the button events. While hovering,
 * approachTarget supplies the pointer target; start then freezes a lock point and the hand's
 * reference values, and step compares later frames with them to choose between click, drag and
 * right-click. start has to run before step, which reads those values. Left-button events go
 * through mouseDown and releaseButton, which share buttonDown_ and the click count.
 */
#include "engine/PressTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Format.h"
#include "common/Math.h"

namespace varrelin {

PressTracker::PressTracker(const Settings& settings, const ControlState& control,
                           const ScreenSpace& screen, const DisplayInfo& display,
                           PointerSmoother& smoother, Glide& glide, Mouse& mouse,
                           MainThread& mainThread, OverlayController& overlay, LogLine log)
    : settings_(settings),
      control_(control),
      screen_(screen),
      display_(display),
      smoother_(smoother),
      glide_(glide),
      mouse_(mouse),
      mainThread_(mainThread),
      overlay_(overlay),
      log_(std::move(log)) {}

Point PressTracker::approachTarget(const GestureFrame& fr) {
    const auto& f = fr.f;
    // Both terms use the direction stored at the start of the approach, so turning the finger
    // cancels out and only knuckle travel moves the point away from base.
    const auto knucklePoint = [&] {
        return approach_->base + screen_.screenOf(f.knuckles, approach_->dir) -
               screen_.screenOf(approach_->knuckles, approach_->dir);
    };
    if (settings_.pinchClick && f.pinch < fr.th.approach) {
        if (!approach_) {
            const auto& last = smoother_.lastSmooth();
            // The pointing direction stays as it was when the fingers began to close.
            approach_ = Approach{last ? *last : fr.m, f.knuckles, f.indexDir};
        }
        return knucklePoint();
    }
    if (!approach_) return fr.m;
    // The extra 0.08 is hysteresis: with a threshold of 0.50 the approach begins below 0.50 but
    // ends only above 0.58, so noise around the threshold does not toggle it.
    if (f.pinch > fr.th.approach + 0.08) {
        // The fingers opened again: drift back from the knuckle point onto the fingertip.
        const Point k = knucklePoint();
        smoother_.startRelease(k - fr.m0, fr.t);
        approach_.reset();
        return fr.m;
    }
    return knucklePoint();
}

Point PressTracker::start(GestureFrame& fr, Point cursor,
                          const std::deque<PointerHistoryEntry>& history) {
    const auto& f = fr.f;
    // Click lock: where the pointer was when the fingers were furthest apart just before.
    Point s = cursor;
    double best = -1;
    // Distances equal but for rounding count as equal, so the most recent of them wins; else
    // rounding noise in a steady hand picks a frame from up to 0.45 s back, where the moving
    // pointer is long gone.
    constexpr double kSameDistance = 1e-9;
    // Later entries win ties, so this relies on the history running from oldest to newest. Recent
    // pinch values 0.60, 0.62, 0.62, 0.40 select the third entry. If no entry is younger than 0.45
    // s, the lock stays at cursor.
    for (const auto& h : history) {
        if (fr.t - h.t < 0.45 && h.pinch >= best - kSameDistance) {
            // Taking the maximum keeps best from sinking by the tolerance at each near-tie.
            best = std::max(best, h.pinch);
            s = h.p;
        }
    }
    log_(format("click lock: drift avoided %.0f px (knuckle lock %s)", hypot(cursor - s),
                approach_ ? "on" : "off"));
    approach_.reset();
    lockPos_ = s;
    lockDir_ = f.indexDir;
    // Mapped with the same direction that step uses later, so the difference there starts at zero
    // and comes from the knuckles alone.
    lockRef_ = screen_.screenOf(f.knuckles, f.indexDir);
    lockKnuckles_ = f.knuckles;
    lockPalm_ = f.palm;
    pressT_ = fr.t;
    sentDown_ = false;
    rightFired_ = false;
    releaseFrames_ = 0;
    smoother_.startDrag(lockPos_, fr.t);
    glide_.stop();
    // With the right-click gesture on, nothing is pressed yet: step sends the press on release or
    // when a drag starts.
    if (!settings_.rightClickGesture) {
        mouseDown(lockPos_, fr.t);
        sentDown_ = true;
        log_(format("press at %d,%d", static_cast<int>(lockPos_.x), static_cast<int>(lockPos_.y)));
    }
    fr.label = "Pinch";
    fr.mode = OverlayMode::pressed;
    return lockPos_;
}

double PressTracker::holdProgress(double t) const {
    if (rightFired_ || !settings_.rightClickGesture) return 0;
    // Stays 0 for the first 0.15 s and reaches 1 at 1.2 s, the same time as holdSeconds; 0.675 s
    // after the press it is 0.5.
    return clamp((t - pressT_ - 0.15) / 1.05, 0, 1);
}

void PressTracker::mouseDown(Point p, double t) {
    if (!control_.engineControl) return;
    // Each press is compared with the one before it, not with the first of the series. With an
    // interval of 0.5 s, presses at 1.0, 1.4 and 1.8 s on one spot count 1, 2, 3.
    const bool repeated =
        t - lastDownT_ < display_.doubleClickInterval() && hypot(p - lastDownPos_) < 12;
    clickCount_ = repeated ? clickCount_ + 1 : 1;
    lastDownT_ = t;
    lastDownPos_ = p;
    mouse_.move(p, control_.accessibility);
    mouse_.button(MouseEventType::leftDown, p, MouseButton::left, clickCount_);
    lastSyntheticClickT_ = t;
    buttonDown_ = true;
    ripple(p, kAccentCyan);
}

void PressTracker::releaseButton(Point p, int clicks) {
    // Control is not checked here, so a button pressed before control was switched off is still
    // released.
    if (!buttonDown_) return;
    mouse_.button(MouseEventType::leftUp, p, MouseButton::left, clicks);
    buttonDown_ = false;
}

void PressTracker::click(Point p, double t, bool counted) {
    constexpr double never = -std::numeric_limits<double>::infinity();
    // An infinitely old previous press makes mouseDown count 1. mouseDown then stores t, so the
    // value is set again below to keep the next press from counting this one.
    if (!counted) lastDownT_ = never;
    mouseDown(p, t);
    releaseButton(p, clickCount_);
    if (!counted) lastDownT_ = never;
}

void PressTracker::ripple(Point at, Color color) {
    // A local pointer is captured instead of this, so the task depends on the overlay but not on
    // the tracker still existing.
    OverlayController* overlay = &overlay_;
    mainThread_.async([overlay, at, color] { overlay->ripple(at, color); });
}

PressTracker::Step PressTracker::step(GestureFrame& fr, Phase phase, Point cursor) {
    const auto& f = fr.f;
    const Point d = screen_.screenOf(f.knuckles, lockDir_) - lockRef_;
    const double dx = (f.knuckles.x - lockKnuckles_.x) * fr.aspect;
    const double dy = f.knuckles.y - lockKnuckles_.y;
    // Hand travel in palm sizes, so the drag threshold does not depend on the distance to the
    // camera: with a palm of 0.10, a move of 0.04 gives 0.40 and starts a drag. The floor of 0.02
    // avoids dividing by a tiny palm.
    const double h = std::sqrt(dx * dx + dy * dy) / std::max(lockPalm_, 0.02);

    // Two open frames in a row are needed; one closed frame resets the count, so a single noisy
    // reading does not release.
    releaseFrames_ = f.pinch > fr.th.up ? releaseFrames_ + 1 : 0;
    if (releaseFrames_ >= 2) {
        const bool dragging = phase == Phase::dragging;
        // A drag ends where the pointer is, a plain click at the lock point. After a right-click
        // neither branch runs, so no left click follows it.
        if (dragging || sentDown_) {
            releaseButton(dragging ? cursor : lockPos_, clickCount_);
            if (!dragging) log_(format("click (release) handMoved=%.2f palm", h));
        } else if (!rightFired_) {
            // The press was deferred for a possible right-click: click now, down and up.
            mouseDown(lockPos_, fr.t);
            releaseButton(lockPos_, clickCount_);
            log_(format("click at %d,%d", static_cast<int>(lockPos_.x),
                        static_cast<int>(lockPos_.y)));
        }
        fr.label = "Released";
        fr.mode = OverlayMode::hover;
        return {Phase::released, cursor};
    }

    if (phase == Phase::pressing) {
        if (!rightFired_ && h > 0.33) {
            // A deferred press goes down at the lock point, not at the current position, so the
            // drag grabs what was pointed at.
            if (!sentDown_) {
                mouseDown(lockPos_, fr.t);
                sentDown_ = true;
            }
            log_(format("drag start handMoved=%.2f palm", h));
            fr.label = "Dragging";
            fr.mode = OverlayMode::pressed;
            return {Phase::dragging, cursor};
        }
        const bool rightHold = settings_.rightClickGesture;
        if (rightHold && !rightFired_ && fr.t - pressT_ > holdSeconds) {
            // Set even with control off, so the hold fires once per press and the later release
            // does not turn into a left click.
            rightFired_ = true;
            log_(format("right-click (hold) at %d,%d", static_cast<int>(lockPos_.x),
                        static_cast<int>(lockPos_.y)));
            if (control_.engineControl) {
                mouse_.rightClick(lockPos_);
                lastSyntheticClickT_ = fr.t;
                ripple(lockPos_, kViolet);
            }
        }
        if (rightFired_) {
            fr.label = "Right-click";
        } else if (rightHold) {
            fr.label = "Pinch \u2014 release to click, keep holding for right-click";
        } else {
            fr.label = "Pressed \u2014 release to click, move to drag";
        }
        fr.mode = OverlayMode::pressed;
        return {Phase::pressing, cursor};
    }

    // Dragging: the pointer follows the knuckles from the lock position.
    const Point at = screen_.clamp(smoother_.dragStep(lockPos_ + d, fr.t));
    // Clamping comes after the filter, whose own history stays unclamped. The clamped point is
    // also the returned cursor.
    glide_.setGlide(at, fr.t, true);
    fr.label = "Dragging";
    fr.mode = OverlayMode::pressed;
    return {Phase::dragging, at};
}

}  // namespace varrelin

#pragma once

#include <deque>
#include <optional>

#include "common/MainThread.h"
#include "common/Point.h"
#include "engine/ControlState.h"
#include "engine/GestureFrame.h"
#include "engine/Glide.h"
#include "engine/LogLine.h"
#include "engine/Mouse.h"
#include "engine/PointerSmoother.h"
#include "engine/ScreenSpace.h"
#include "services/DisplayInfo.h"
#include "services/OverlayController.h"
#include "settings/Settings.h"

namespace varrelin {

// What a pinch does: the pinch approach (the pointer follows the knuckles while the fingers
// close), the click lock (the press acts where the pointer was before the fingers started to
// close), press, click with double-click counting, drag and the right-click by holding. The
// gesture machine owns the state (pressing, dragging, back to hover); this tracker tells it what
// a frame did. Runs on the engine queue only.
class PressTracker {
  public:
    static constexpr double holdSeconds = 1.2;

    // The ring's ripple is drawn on the main thread.
    PressTracker(const Settings& settings, const ControlState& control, const ScreenSpace& screen,
                 const DisplayInfo& display, PointerSmoother& smoother, Glide& glide, Mouse& mouse,
                 MainThread& mainThread, OverlayController& overlay, LogLine log);

    // The hover target of a pointing frame: the mapped point, or the knuckle-based point while
    // the fingers close towards a pinch.
    Point approachTarget(const GestureFrame& fr);
    // The fingers no longer close towards a pinch from here: the next approach starts afresh.
    void cancelApproach() { approach_.reset(); }
    // The fingers are closing towards a pinch (the pointer follows the knuckles).
    bool approaching() const { return approach_.has_value(); }

    // Hover saw a committed pinch with the pointer at cursor: locks, and presses unless the
    // right-click hold defers it. Returns the lock position, where the pointer now stands.
    Point start(GestureFrame& fr, Point cursor, const std::deque<PointerHistoryEntry>& history);

    enum class Phase { pressing, dragging, released };
    struct Step {
        Phase phase;
        Point cursor;  // where the pointer stands after the frame
    };
    // One pressing or dragging frame with the pointer at cursor.
    Step step(GestureFrame& fr, Phase phase, Point cursor);

    // Right-click hold progress 0..1 of a press at time t.
    double holdProgress(double t) const;

    // Left button down at p with double-click counting. Nothing at all with control off.
    void mouseDown(Point p, double t);
    // Posts a left button up at p with `clicks` if the button is down.
    void releaseButton(Point p, int clicks);
    // A whole left click at p (dwell, knock): down and up with the counted clicks. One that is not
    // `counted` is a single click and no part of a double click, neither its first click nor its
    // second.
    void click(Point p, double t, bool counted = true);
    // A synthetic click happened at t, whether or not anything was posted (the knock's rate
    // limit counts it either way).
    void noteSyntheticClick(double t) { lastSyntheticClickT_ = t; }

    // A left button down is posted and not yet released.
    bool buttonDown() const { return buttonDown_; }
    int clickCount() const { return clickCount_; }
    double lastSyntheticClickT() const { return lastSyntheticClickT_; }
    double pressT() const { return pressT_; }

  private:
    struct Approach {
        Point base;
        Point knuckles;
        Point dir;
    };
    void ripple(Point at, Color color);

    const Settings& settings_;
    const ControlState& control_;
    const ScreenSpace& screen_;
    const DisplayInfo& display_;
    PointerSmoother& smoother_;
    Glide& glide_;
    Mouse& mouse_;
    MainThread& mainThread_;
    OverlayController& overlay_;
    LogLine log_;

    std::optional<Approach> approach_;
    double pressT_ = 0;
    bool sentDown_ = false;
    bool rightFired_ = false;
    Point lockPos_{0, 0};
    Point lockRef_{0, 0};
    Point lockKnuckles_{0, 0};
    double lockPalm_ = 0.1;
    Point lockDir_{0, 0};
    int releaseFrames_ = 0;
    bool buttonDown_ = false;
    int clickCount_ = 1;
    double lastDownT_ = 0;
    Point lastDownPos_{0, 0};
    double lastSyntheticClickT_ = 0;
};

}  // namespace varrelin

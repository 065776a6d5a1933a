#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "analysis/Pose.h"
#include "common/Point.h"
#include "engine/ControlState.h"
#include "engine/Dwell.h"
#include "engine/GestureFrame.h"
#include "engine/GestureState.h"
#include "engine/Glide.h"
#include "engine/LiveFeed.h"
#include "engine/LogLine.h"
#include "engine/PointerSmoother.h"
#include "engine/PressTracker.h"
#include "engine/ScreenSpace.h"
#include "engine/Scroller.h"
#include "mapping/PointerMapping.h"
#include "services/OverlayController.h"
#include "services/UserInput.h"
#include "settings/Settings.h"
#include "tracking/HandSample.h"

namespace varrelin {

// The per-frame state machine over GestureState: yielding to the real mouse and keyboard,
// losing and finding the hand, pose debouncing, the states none and hover, and the common tail.
// Pressing and dragging are decided by PressTracker, scrolling by Scroller; the state itself
// lives here. Runs on the engine queue only.
class GestureMachine {
  public:
    // Frames within this many seconds of the user's own pointer input are not acted on.
    static constexpr double yieldSeconds = 1.5;

    struct Hooks {
        // The time of the latest real pointer event.
        std::function<double()> userPointerT;
        // A request for the ring: position, look, visibility, arc.
        std::function<void(Point, OverlayMode, bool, double)> setOverlay;
        // Target assist (snapping to small buttons); absent: no snapping.
        std::function<std::pair<bool, Point>(Point p, double speed, double t)> assistAdjust;
        std::function<void()> assistReset;
        LogLine log;
    };

    GestureMachine(const Settings& settings, const ControlState& control,
                   const PointerMapping& pointer, const ScreenSpace& screen,
                   const UserInput& userInput, PointerSmoother& smoother, PressTracker& press,
                   Scroller& scroller, Glide& glide, Dwell& dwell, FeedPublisher& publisher,
                   Hooks hooks);

    // One frame: the chosen hand (or none) at frame time t; aspect of the camera image.
    void gestureStep(const std::optional<HandSample>& sample, double t, double aspect);
    // Drops control: releases a held button, stops the glide, hides the ring.
    void disengage(const std::string& label);
    // Touch control was switched on or off (the gesture keeps following the hand either way).
    void controlSwitched(bool on, double now);
    // A calibration takes the frames: lets go of the button and the pointer first.
    void handOverToCalibration();

    GestureState state() const { return gstate_; }
    Pose pose() const { return pose_; }
    // The engine's pointer position.
    Point cursor() const { return cursor_; }
    // The last frame with a usable hand.
    double lastHandT() const { return lastHandT_; }
    // Where the pointer was about a third of a second ago.
    Point lastStableCursor() const { return lastStableCursor_; }

  private:
    void missingHand();
    void debounce(Pose raw);
    // Returns false when the frame ends without the tail.
    bool stateNone(GestureFrame& fr);
    bool stateHover(GestureFrame& fr);
    void pressStep(GestureFrame& fr);
    void scrollStep(GestureFrame& fr);
    // After a press, drag or scroll: hover again, the chain continuing from the pointer.
    void backToHover(const GestureFrame& fr);
    void pointerMotion(GestureFrame& fr);
    void tail(GestureFrame& fr);
    void logHand(const GestureFrame& fr);
    void setOverlay(Point p, OverlayMode mode, bool visible, double hold);
    void log(const std::string& line);

    const Settings& settings_;
    const ControlState& control_;
    const PointerMapping& pointer_;
    const ScreenSpace& screen_;
    const UserInput& userInput_;
    PointerSmoother& smoother_;
    PressTracker& press_;
    Scroller& scroller_;
    Glide& glide_;
    Dwell& dwell_;
    FeedPublisher& publisher_;
    Hooks hooks_;

    GestureState gstate_ = GestureState::none;
    Pose pose_ = Pose::other;
    Pose candidatePose_ = Pose::other;
    int candidateFrames_ = 0;
    std::optional<double> neutralSince_;
    int missing_ = 0;
    double lastHandT_ = 0;
    Point cursor_{0, 0};
    std::deque<PointerHistoryEntry> history_;
    Point lastStableCursor_{0, 0};
    double lastLogT_ = 0;
};

}  // namespace varrelin

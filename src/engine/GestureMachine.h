#pragma once

#include <deque>
#include <optional>
#include <string>

#include "analysis/HandFeatures.h"
#include "analysis/Pose.h"
#include "common/Point.h"
#include "engine/GestureState.h"
#include "services/RingOverlay.h"
#include "tracking/HandSample.h"

namespace varrelin {

class Engine;

// The pinch thresholds of one frame, from the pinch sensitivity (0..1), in pinch-distance units.
struct PinchThresholds {
    double down = 0;      // pinch closed; lower edge of the pinch meter
    double up = 0;        // pinch released
    double approach = 0;  // the fingers are closing towards a pinch

    static PinchThresholds forSensitivity(double sensitivity);
};

// What one frame with a hand carries through the state handlers.
struct GestureFrame {
    const HandFeatures& f;
    Pose raw;  // this frame's classification, before debouncing
    PinchThresholds th;
    double t;
    double hold;  // right-click hold progress 0..1
    Point m0;     // fingertip mapped to the screen, clamped
    Point m;      // m0 after the release-offset blend
    std::string label = "Pointing";
    OverlayMode mode = OverlayMode::hover;
};

// The per-frame state machine over GestureState: yielding to the real mouse and keyboard,
// losing and finding the hand, pose debouncing, the states none and hover, and the common tail.
// Pressing and dragging live in PressTracker, scrolling in Scroller. Engine queue only.
//
// Read by other components: `gstate`, `cursor` (the engine's pointer position), `lastHandT`
// (last frame with a usable hand) and `lastStableCursor` (about a third of a second ago) — the
// knock click uses the last three.
class GestureMachine {
  public:
    struct HistoryEntry {
        double t;
        Point p;
        double pinch;
    };

    GestureState gstate = GestureState::none;
    Pose pose = Pose::other;
    Pose candidatePose = Pose::other;
    int candidateFrames = 0;
    std::optional<double> neutralSince;
    int missing = 0;
    double lastHandT = 0;
    Point cursor{0, 0};
    std::deque<HistoryEntry> history;
    Point lastStableCursor{0, 0};
    double lastLogT = 0;

    // One frame: the chosen hand (or none) at frame time t.
    void gestureStep(Engine& e, const std::optional<HandSample>& sample, double t);
    // Drops control: releases a held button, stops the glide, hides the ring.
    void disengage(Engine& e, const std::string& label);

  private:
    void missingHand(Engine& e);
    void debounce(Pose raw);
    // Returns false when the frame ends without the tail.
    bool stateNone(Engine& e, GestureFrame& fr);
    bool stateHover(Engine& e, GestureFrame& fr);
    void pointerMotion(Engine& e, GestureFrame& fr);
    void tail(Engine& e, GestureFrame& fr);
    void logHand(Engine& e, const GestureFrame& fr);
};

}  // namespace varrelin

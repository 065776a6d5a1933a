#pragma once

#include <string>

#include "analysis/HandFeatures.h"
#include "analysis/Pose.h"
#include "common/Point.h"
#include "services/OverlayController.h"

namespace varrelin {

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
    double hold;    // right-click hold progress 0..1
    Point m0;       // fingertip mapped to the screen, clamped
    Point m;        // m0 after the release-offset blend
    double aspect;  // the camera image's width over its height
    std::string label = "Pointing";
    OverlayMode mode = OverlayMode::hover;
};

// Where the pointer was a moment ago and how far the fingers were apart then: the click lock
// looks back through these.
struct PointerHistoryEntry {
    double t;
    Point p;
    double pinch;
};

}  // namespace varrelin

#pragma once

#include <optional>

#include "common/Point.h"

namespace varrelin {

class Engine;
struct GestureFrame;
struct HandFeatures;

// What a pinch does: the pinch approach (the pointer follows the knuckles while the fingers
// close), the click lock (the press acts where the pointer was before the fingers started to
// close), press, click with double-click counting, drag and the right-click by holding.
// Engine queue only.
//
// Read by other components: `buttonDown` (a left button down is posted and not yet released),
// `clickCount` and `lastSyntheticClickT` (the knock click's rate limit).
class PressTracker {
  public:
    struct Approach {
        Point base;
        Point knuckles;
        Point dir;
    };

    static constexpr double holdSeconds = 1.2;

    std::optional<Approach> approach;
    double pressT = 0;
    bool sentDown = false;
    bool rightFired = false;
    Point lockPos{0, 0};
    Point lockRef{0, 0};
    Point lockKnuckles{0, 0};
    double lockPalm = 0.1;
    Point lockDir{0, 0};
    int releaseFrames = 0;
    bool buttonDown = false;
    int clickCount = 1;
    double lastDownT = 0;
    Point lastDownPos{0, 0};
    double lastSyntheticClickT = 0;

    // The hover target of a pointing frame: the mapped point, or the knuckle-based point while
    // the fingers close towards a pinch.
    Point approachTarget(Engine& e, GestureFrame& fr);
    // Hover saw a committed pinch: lock, and press unless the right-click hold defers it.
    void start(Engine& e, GestureFrame& fr);
    // One pressing or dragging frame.
    void step(Engine& e, GestureFrame& fr);
    // Left button down at p with double-click counting. Nothing at all with control off.
    void mouseDown(Engine& e, Point p, double t);
    // Posts a left button up at p with the current click count if the button is down.
    void releaseButton(Engine& e, Point p, int clicks);
    // Back to hover after a press or drag.
    void endPress(Engine& e, GestureFrame& fr);
};

}  // namespace varrelin

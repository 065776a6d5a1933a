#pragma once

#include <optional>

#include "common/Point.h"

namespace varrelin {

// The 1-euro filter: a low-pass filter whose cut-off rises with speed, so a resting pointer is
// steady and a moving one lags little.
struct OneEuro {
    double minCutoff = 1.2;  // Hz at rest
    double beta = 0.006;     // cut-off rise per unit of speed
    double dCutoff = 1.0;    // Hz, of the speed estimate
    std::optional<Point> x;  // last output; none restarts the filter
    Point dx{0, 0};          // filtered speed per axis, points per second
    double lastT = 0;

    // Forgets the position and speed; the next sample passes through unchanged.
    void reset() {
        x.reset();
        dx = {0, 0};
    }
    Point filter(Point p, double t);
};

}  // namespace varrelin

#include "engine/OneEuro.h"

#include <algorithm>
#include <numbers>

namespace varrelin {

Point OneEuro::filter(Point p, double t) {
    if (!x) {
        x = p;
        lastT = t;
        return p;
    }
    const double dt = std::max(t - lastT, 1.0 / 240.0);
    lastT = t;
    const double tauD = 1.0 / (2 * std::numbers::pi * dCutoff);
    const double aD = 1.0 / (1.0 + tauD / dt);
    // The speed is taken against the previous output, not the previous raw sample.
    dx = dx + ((p - *x) * (1.0 / dt) - dx) * aD;
    const double fc = minCutoff + beta * hypot(dx);
    const double tau = 1.0 / (2 * std::numbers::pi * fc);
    const double a = 1.0 / (1.0 + tau / dt);
    x = *x + (p - *x) * a;
    return *x;
}

}  // namespace varrelin

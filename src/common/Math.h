#pragma once

#include <algorithm>

#include "common/Point.h"

namespace varrelin {

inline double clamp(double x, double lo, double hi) {
    return std::min(std::max(x, lo), hi);
}

inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

inline Point mid(Point a, Point b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

}  // namespace varrelin

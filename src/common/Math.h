#pragma once

#include <algorithm>
#include <vector>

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

// Element n/2 of the sorted values: the upper of the two middle ones for an even count; 0 for
// none.
template <class Container>
double upperMedian(const Container& from) {
    std::vector<double> values(from.begin(), from.end());
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace varrelin

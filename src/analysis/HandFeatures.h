#pragma once

#include <array>
#include <optional>

#include "analysis/PointerInput.h"
#include "common/Math.h"
#include "common/Point.h"

namespace varrelin {

// The scale-free geometry of one hand. Lengths are aspect-corrected and divided by the palm size.
// Finger lists are ordered index, middle, ring, little.
struct HandFeatures {
    Point indexTip;
    Point thumbTip;
    std::optional<Point> middleTip;
    std::array<double, 4> ext{};           // 0..1, or -1 when the finger was not seen
    std::array<double, 4> straightness{};  // chord / path, 0 when not seen
    std::array<double, 4> reach{};         // tip-to-wrist / knuckle-to-wrist, capped at 3
    double pinch = 0;
    double midPinch = 0;
    double fingerLift = 0;
    Point knuckles;
    double palm = 0;
    Point indexDir;
    Point aimPoint;

    PointerInput pointer() const { return {indexTip, indexDir}; }
    PointerInput steadyPointer() const { return {aimPoint, indexDir}; }
    Point pinchPoint() const { return mid(thumbTip, indexTip); }
};

}  // namespace varrelin

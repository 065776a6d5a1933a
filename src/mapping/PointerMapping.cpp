/*
 * Turns a hand's position into screen points: the input is normalised by the installed calibration
 * or the fixed default, scaled by the main display's size and, in toScreen(), clamped. install()
 * swaps the calibration and measures the gain through that same normalisation, so the two stay in
 * step. The display size is read on each call, but the gain keeps its value until updateGain()
 * runs again.
 */
#include "mapping/PointerMapping.h"

#include <cmath>

#include "common/Math.h"

namespace varrelin {

Point defaultMapping(Point tip) {
    return {(tip.x - 0.2) / 0.6, (tip.y - 0.12) / 0.55};
}

void PointerMapping::install(std::optional<CalibrationData> copy) {
    mapping = std::move(copy);
    updateGain();
}

Point PointerMapping::normalized(const PointerInput& input) const {
    if (mapping) return mapping->map(input);
    return defaultMapping(input.tip);
}

Point PointerMapping::toScreen(const HandFeatures& features) const {
    const Point p = toScreenUnclamped(features);
    const Size screen = display_.mainDisplaySize();
    return {clamp(p.x, 0, screen.width - 1), clamp(p.y, 0, screen.height - 1)};
}

Point PointerMapping::toScreenUnclamped(const HandFeatures& features) const {
    const bool fingertip = mapping && mapping->anchor != std::optional<std::string>("aim");
    const PointerInput input = fingertip ? features.pointer() : features.steadyPointer();
    const Point n = normalized(input);
    const Size screen = display_.mainDisplaySize();
    return {n.x * screen.width, n.y * screen.height};
}

void PointerMapping::updateGain() {
    Point c{0.5, 0.45};
    if (mapping && mapping->zone && mapping->zone->size() == 4) {
        const auto& z = *mapping->zone;
        c = {z[0] + z[2] * 0.5, z[1] + z[3] * 0.5};
    }
    const Size screen = display_.mainDisplaySize();
    auto mapped = [&](Point tip) {
        const Point n = normalized({tip, {0, 0}});
        return Point{n.x * screen.width, n.y * screen.height};
    };
    const Point p0 = mapped(c);
    const Point px = mapped(c + Point{0.01, 0});
    const Point py = mapped(c + Point{0, 0.01});
    // Averages how far a 0.01 step along each axis moves the pointer. The default mapping on a
    // 1440x900 display gives 24 and about 16.4 points, so a gain of about 2018.
    const double gain = (hypot(px - p0) + hypot(py - p0)) * 0.5 / 0.01;
    mapGain = std::isfinite(gain) && gain > 0 ? gain : kFallbackGain;
}

}  // namespace varrelin

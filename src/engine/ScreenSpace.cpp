/*
 * Converts between hand positions, the mapping's normalised coordinates and screen points, asking
 * for the display size on each call so that a changed resolution takes effect.
 */
#include "engine/ScreenSpace.h"

#include "common/Math.h"

namespace varrelin {

Point ScreenSpace::clamp(Point p) const {
    const Size screen = display_.mainDisplaySize();
    // The last valid coordinate is one below the size: 1439 on a width of 1440.
    return {varrelin::clamp(p.x, 0, screen.width - 1), varrelin::clamp(p.y, 0, screen.height - 1)};
}

Point ScreenSpace::screenOf(Point knuckles, Point dir) const {
    const Size screen = display_.mainDisplaySize();
    const Point n = pointer_.normalized(PointerInput{knuckles, dir});
    return {n.x * screen.width, n.y * screen.height};
}

bool ScreenSpace::directCalibration() const {
    return pointer_.mapping && pointer_.mapping->kind && *pointer_.mapping->kind == "direct";
}

}  // namespace varrelin

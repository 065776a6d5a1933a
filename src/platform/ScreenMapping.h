#pragma once

#include "common/Point.h"

namespace varrelin {

// Where the engine's points lie in a backend's device pixels: the main display's top-left corner
// in device pixels and how many device pixels make one point (the toolkit's device-pixel ratio,
// 2 on a screen scaled to 200 %).
struct ScreenMapping {
    Point origin;
    double scale = 1;

    Point toDevice(Point p) const { return origin + p * scale; }
    Point toPoints(Point d) const { return {(d.x - origin.x) / scale, (d.y - origin.y) / scale}; }
    Rect toPoints(Rect d) const {
        const Point corner = toPoints(Point{d.x, d.y});
        return {corner.x, corner.y, d.width / scale, d.height / scale};
    }
    Size toPoints(Size d) const { return {d.width / scale, d.height / scale}; }
    Size toDevice(Size p) const { return {p.width * scale, p.height * scale}; }
};

// A ratio the toolkit could report that makes no sense (0, negative, not a number) counts as 1.
inline double saneScale(double ratio) {
    return ratio > 0.01 && ratio < 100 ? ratio : 1.0;
}

}  // namespace varrelin

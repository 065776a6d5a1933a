/*
 * Plain geometry values in doubles: points, sizes and rectangles that are copied freely and
 * compared exactly, without tolerance.
 */
#pragma once

#include <cmath>

namespace varrelin {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    Point operator*(double s) const { return {x * s, y * s}; }
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Point center() const { return {x + width * 0.5, y + height * 0.5}; }
    // A negative d grows the rectangle. With d = 3 a width of 10 becomes 4; with d = 6 it becomes
    // -2, and contains() then holds for no point.
    Rect insetBy(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    // Half-open, so an empty rectangle holds no point.
    bool contains(Point p) const {
        return p.x >= minX() && p.y >= minY() && p.x < maxX() && p.y < maxY();
    }
    // Rectangles that only share an edge do not intersect. The size checks are needed because a
    // zero-width rectangle lying inside another would pass the four comparisons.
    bool intersects(const Rect& o) const {
        return width > 0 && height > 0 && o.width > 0 && o.height > 0 && minX() < o.maxX() &&
               o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline double hypot(Point p) {
    return std::hypot(p.x, p.y);
}

}  // namespace varrelin

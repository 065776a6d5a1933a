#pragma once

#include <array>
#include <vector>

namespace varrelin::detector {

// A point normalised to the image: 0..1 of width and height, origin top left, y down.
struct NPoint {
    double x = 0;
    double y = 0;
};

// A rectangle turned by `rotation` radians about its centre (clockwise on screen, since y points
// down). Centre and size are normalised to the image's width and height.
struct RotatedRect {
    double cx = 0, cy = 0, w = 0, h = 0;
    double rotation = 0;
};

// An affine map from a model's input pixels (u, v) to image pixels: x = a u + b v + c,
// y = d u + e v + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    NPoint apply(double u, double v) const { return {a * u + b * v + c, d * u + e * v + f}; }
};

double normalizeRadians(double angle);

// Rotation that turns the direction from `from` to `to` (image pixels) to point straight up.
double uprightRotation(NPoint from, NPoint to, int imageW, int imageH);

// Shifts the rectangle along its own axes (in units of its size), makes it square in pixels on
// its long side and scales it.
RotatedRect transformRect(RotatedRect r, int imageW, int imageH, double scale, double shiftX,
                          double shiftY);

// Maps a size x size model input onto the rectangle in the image.
Affine cropToImage(const RotatedRect& r, int imageW, int imageH, int size);

// The crop for the next frame from 21 landmarks (normalised image coordinates): upright from the
// wrist towards the middle knuckles, around the palm and finger bases, scale 2, shifted a tenth
// towards the wrist.
RotatedRect rectFromLandmarks(const std::array<NPoint, 21>& lm, int imageW, int imageH);

// Overlap of the two rectangles' axis-aligned bounds (intersection over union).
double overlap(const RotatedRect& a, const RotatedRect& b, int imageW, int imageH);

}  // namespace varrelin::detector

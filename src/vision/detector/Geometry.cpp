/*
 * Turns hand positions into rotated square crops for a model and gives the map from model pixels
 * back to the image. Points and rectangles are normalised to width and height, two units that
 * differ in a non-square image, so angles and lengths are worked out in pixels. No state is kept
 * here: one frame's landmarks give the next frame's crop, and overlap() tells how far two crops
 * cover the same place.
 */
#include "vision/detector/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varrelin::detector {

// Takes off whole turns so that the result lies in [-pi, pi): 3pi/2 gives floor(1.25) = 1 turn and
// becomes -pi/2.
double normalizeRadians(double angle) {
    return angle - 2 * M_PI * std::floor((angle + M_PI) / (2 * M_PI));
}

double uprightRotation(NPoint from, NPoint to, int imageW, int imageH) {
    const double x0 = from.x * imageW, y0 = from.y * imageH;
    const double x1 = to.x * imageW, y1 = to.y * imageH;
    // The y difference is negated because image y points down. A direction to the right has angle
    // 0 and gets pi/2, one straight up gets 0.
    return normalizeRadians(M_PI / 2 - std::atan2(-(y1 - y0), x1 - x0));
}

RotatedRect transformRect(RotatedRect r, int imageW, int imageH, double scale, double shiftX,
                          double shiftY) {
    const double c = std::cos(r.rotation), s = std::sin(r.rotation);
    const double dx = imageW * r.w * shiftX * c - imageH * r.h * shiftY * s;
    const double dy = imageW * r.w * shiftX * s + imageH * r.h * shiftY * c;
    r.cx += dx / imageW;
    r.cy += dy / imageH;
    // The shift above used the old sides; only now is the box squared. In a 640 x 480 image, 64 x
    // 96 px at scale 2 becomes 192 x 192 px, stored as 0.3 by 0.4.
    const double longSide = std::max(r.w * imageW, r.h * imageH);
    r.w = longSide / imageW * scale;
    r.h = longSide / imageH * scale;
    return r;
}

Affine cropToImage(const RotatedRect& r, int imageW, int imageH, int size) {
    const double c = std::cos(r.rotation), s = std::sin(r.rotation);
    const double w = r.w * imageW, h = r.h * imageH;
    const double cx = r.cx * imageW, cy = r.cy * imageH;
    Affine m;
    m.a = c * w / size;
    m.b = -s * h / size;
    // The offsets c and f make (size/2, size/2) land on the rectangle's centre whatever the
    // rotation.
    m.c = cx - c * w / 2 + s * h / 2;
    m.d = s * w / size;
    m.e = c * h / size;
    m.f = cy - s * w / 2 - c * h / 2;
    return m;
}

RotatedRect rectFromLandmarks(const std::array<NPoint, 21>& lm, int imageW, int imageH) {
    // Palm and finger bases only: fingertips move too much to steer the crop.
    static constexpr int kUsed[] = {0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};
    NPoint knuckles{((lm[5].x + lm[13].x) / 2 + lm[9].x) / 2,
                    ((lm[5].y + lm[13].y) / 2 + lm[9].y) / 2};
    const double rotation = uprightRotation(lm[0], knuckles, imageW, imageH);

    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (int i : kUsed) {
        minX = std::min(minX, lm[i].x);
        maxX = std::max(maxX, lm[i].x);
        minY = std::min(minY, lm[i].y);
        maxY = std::max(maxY, lm[i].y);
    }
    // This centre is only a pivot: the second pass turns the points back around it, to measure a
    // tight box along the hand's own axes.
    const double acx = (minX + maxX) / 2, acy = (minY + maxY) / 2;
    const double c = std::cos(-rotation), s = std::sin(-rotation);
    double pminX = std::numeric_limits<double>::max(), pmaxX = -pminX, pminY = pminX,
           pmaxY = -pminX;
    for (int i : kUsed) {
        const double ox = (lm[i].x - acx) * imageW, oy = (lm[i].y - acy) * imageH;
        const double px = ox * c - oy * s, py = ox * s + oy * c;
        pminX = std::min(pminX, px);
        pmaxX = std::max(pmaxX, px);
        pminY = std::min(pminY, py);
        pmaxY = std::max(pmaxY, py);
    }
    const double pcx = (pminX + pmaxX) / 2, pcy = (pminY + pmaxY) / 2;
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    RotatedRect r;
    r.cx = (pcx * cr - pcy * sr + imageW * acx) / imageW;
    r.cy = (pcx * sr + pcy * cr + imageH * acy) / imageH;
    r.w = (pmaxX - pminX) / imageW;
    r.h = (pmaxY - pminY) / imageH;
    r.rotation = rotation;
    // Negative y is up in the rectangle's own frame, from lm[0] towards the knuckles: a box 100 px
    // high moves 10 px that way before it is squared and doubled.
    return transformRect(r, imageW, imageH, 2.0, 0, -0.1);
}

namespace {
struct Bounds {
    double x0, y0, x1, y1;
};
// Axis-aligned bounds in pixels.
Bounds boundsOf(const RotatedRect& r, int imageW, int imageH) {
    const double c = std::abs(std::cos(r.rotation)), s = std::abs(std::sin(r.rotation));
    const double w = r.w * imageW, h = r.h * imageH;
    const double hw = (w * c + h * s) / 2, hh = (w * s + h * c) / 2;
    const double cx = r.cx * imageW, cy = r.cy * imageH;
    return {cx - hw, cy - hh, cx + hw, cy + hh};
}
}  // namespace

double overlap(const RotatedRect& a, const RotatedRect& b, int imageW, int imageH) {
    const Bounds p = boundsOf(a, imageW, imageH), q = boundsOf(b, imageW, imageH);
    const double iw = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
    const double ih = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
    if (iw <= 0 || ih <= 0) return 0;
    const double inter = iw * ih;
    const double uni = (p.x1 - p.x0) * (p.y1 - p.y0) + (q.x1 - q.x0) * (q.y1 - q.y0) - inter;
    // Two 100 px squares set 50 px apart sideways share 5000 of 15000 px, so they score a third.
    return uni > 0 ? inter / uni : 0;
}

}  // namespace varrelin::detector

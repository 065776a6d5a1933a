/*
 * A hover frame goes through chain, which runs the one-euro filter, the precision stage and the
 * leash in that order and leaves the result in rawCursor_. Each stage continues from its own
 * stored position, so seed and reanchor set all of them to one point; otherwise the pointer would
 * jump when hovering resumes.
 */
#include "engine/PointerSmoother.h"

#include <algorithm>

#include "common/Math.h"

namespace varrelin {

double PointerSmoother::betaFor(double s, double mapGain) {
    // Dividing by the gain makes the speed term independent of how far one unit of hand
    // movement carries the pointer.
    return (90 + (25 - 90) * s) / std::max(mapGain, 300.0);
}

void PointerSmoother::configure(double smoothing, double mapGain) {
    const double mc = minCutoffFor(smoothing);
    const double b = betaFor(smoothing, mapGain);
    filter_.minCutoff = dragFilter_.minCutoff = mc;
    filter_.beta = dragFilter_.beta = b;
}

Point PointerSmoother::blend(Point m, double t) {
    if (releaseOffset_ == Point{0, 0}) return m;
    // The weight falls linearly from 1 to 0, so half the offset is left after 0.175 s. Once it
    // reaches 0 the offset is cleared and later calls return early.
    const double w = std::max(1 - (t - releaseT_) / 0.35, 0.0);
    if (w > 0) return m + releaseOffset_ * w;
    releaseOffset_ = {0, 0};
    return m;
}

void PointerSmoother::chain(Point T, Point M, double t, bool direct, double smoothing) {
    const Point S = filter_.filter(T, t);
    Point P = S;
    if (!direct) {
        if (!lastSmooth_) {
            precisePos_ = S;
        } else {
            const Point d = S - *lastSmooth_;
            const double v = hypot(d) / std::max(t - lastSmoothT_, 1.0 / 60.0);
            // Slow movement is scaled down: the gain is 0.45 up to 150 points per second, 0.725 at
            // 525 and 1 from 900 on.
            const double g = clamp(0.45 + (v - 150) * 0.55 / 750, 0.45, 1);
            precisePos_ = precisePos_ + d * g;
            const Point e = S - precisePos_;
            // Scaled steps leave the precise position behind S. Fast movement hides a correction,
            // so up to 20 % of the gap closes per frame from 800 points per second, and the gap is
            // capped at 90 points.
            const double k = clamp((v - 400) / 2000, 0, 0.2);
            precisePos_ = precisePos_ + e * k;
            const double le = hypot(e);
            if (le > 90) precisePos_ = S - e * (90 / le);
        }
        P = precisePos_;
    }
    lastSmooth_ = S;
    lastSmoothT_ = t;

    // cursorSpeed_ is still the previous frame's value here. Fast frames are left out because
    // filter lag would count as tremor.
    if (cursorSpeed_ < 200) jitterPx_ = 0.92 * jitterPx_ + 0.08 * hypot(M - S);
    leashRadius_ = clamp(jitterPx_ * 0.6 * (0.6 + 0.8 * smoothing), 2.5, 12);

    const Point z = P - leashPos_;
    const double lz = hypot(z);
    if (lz > leashRadius_) leashPos_ = P - z * (leashRadius_ / lz);

    const Point r0 = rawCursor_;
    rawCursor_ = leashPos_;
    cursorSpeed_ =
        0.7 * cursorSpeed_ + 0.3 * hypot(rawCursor_ - r0) / std::max(t - lastCursorT_, 1.0 / 60.0);
    lastCursorT_ = t;
}

Point PointerSmoother::seed(Point m0, double t) {
    filter_.reset();
    releaseOffset_ = {0, 0};
    const Point S = filter_.filter(m0, t);
    rawCursor_ = leashPos_ = precisePos_ = S;
    lastSmooth_.reset();
    return S;
}

void PointerSmoother::startDrag(Point p, double t) {
    dragFilter_.reset();
    dragFilter_.filter(p, t);
}

void PointerSmoother::reanchor(Point cursor, Point m0, double t) {
    rawCursor_ = leashPos_ = precisePos_ = cursor;
    lastSmooth_.reset();
    releaseOffset_ = cursor - m0;
    releaseT_ = t;
    filter_.reset();
    filter_.filter(cursor, t);
}

}  // namespace varrelin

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
    filter.minCutoff = dragFilter.minCutoff = mc;
    filter.beta = dragFilter.beta = b;
}

Point PointerSmoother::blend(Point m, double t) {
    if (releaseOffset == Point{0, 0}) return m;
    const double w = std::max(1 - (t - releaseT) / 0.35, 0.0);
    if (w > 0) return m + releaseOffset * w;
    releaseOffset = {0, 0};
    return m;
}

void PointerSmoother::chain(Point T, Point M, double t, bool direct, double smoothing) {
    const Point S = filter.filter(T, t);
    Point P = S;
    if (!direct) {
        if (!lastSmooth) {
            precisePos = S;
        } else {
            const Point d = S - *lastSmooth;
            const double v = hypot(d) / std::max(t - lastSmoothT, 1.0 / 60.0);
            const double g = clamp(0.45 + (v - 150) * 0.55 / 750, 0.45, 1);
            precisePos = precisePos + d * g;
            const Point e = S - precisePos;
            const double k = clamp((v - 400) / 2000, 0, 0.2);
            precisePos = precisePos + e * k;
            const double le = hypot(e);
            if (le > 90) precisePos = S - e * (90 / le);
        }
        P = precisePos;
    }
    lastSmooth = S;
    lastSmoothT = t;

    if (cursorSpeed < 200) jitterPx = 0.92 * jitterPx + 0.08 * hypot(M - S);
    leashRadius = clamp(jitterPx * 0.6 * (0.6 + 0.8 * smoothing), 2.5, 12);

    const Point z = P - leashPos;
    const double lz = hypot(z);
    if (lz > leashRadius) leashPos = P - z * (leashRadius / lz);

    const Point r0 = rawCursor;
    rawCursor = leashPos;
    cursorSpeed =
        0.7 * cursorSpeed + 0.3 * hypot(rawCursor - r0) / std::max(t - lastCursorT, 1.0 / 60.0);
    lastCursorT = t;
}

Point PointerSmoother::seed(Point m0, double t) {
    filter.reset();
    releaseOffset = {0, 0};
    const Point S = filter.filter(m0, t);
    rawCursor = leashPos = precisePos = S;
    lastSmooth.reset();
    return S;
}

void PointerSmoother::reanchor(Point cursor, Point m0, double t) {
    rawCursor = leashPos = precisePos = cursor;
    lastSmooth.reset();
    releaseOffset = cursor - m0;
    releaseT = t;
    filter.reset();
    filter.filter(cursor, t);
}

}  // namespace varrelin

#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <vector>

class QPainter;

namespace varrelin {

// Everything the ring's drawing depends on, so any surface (an X11 window, a layer-shell
// surface) can paint the same ring.
struct RingState {
    // The look of one mode; mode transitions blend between two of them.
    struct Style {
        QColor ringStroke;
        QColor ringFill;
        bool dashed = false;
        double coreOpacity = 1;
        double scale = 1;
    };
    struct Ripple {
        QPointF position;
        QColor color;
        double ageSeconds = 0;
    };

    static constexpr double kRippleSeconds = 0.45;

    bool visible = false;
    QPointF position;  // surface coordinates
    Style style;
    double hold = 0;  // 0..1, the long-hold arc
    std::vector<Ripple> ripples;
    // Whether the surface shows partly transparent pixels over what lies beneath (a compositor).
    // Without one, only fully opaque pixels may be drawn: no shadow, no translucent fill, and a
    // thin dark outline keeps the ring readable on light backgrounds instead.
    bool translucent = true;
};

// Paints the ring, its hold arc and the ripples with p, in surface coordinates. The painter's
// target is expected to be cleared to transparent beforehand.
void paintRing(QPainter& p, const RingState& state);

// The surface area the ring and its ripples may touch (empty when nothing is shown).
QRectF ringPaintBounds(const RingState& state);

// The exact set of pixels paintRing covers, for a window shaped to its content: painted into a
// scratch image, so the shape always matches what is drawn.
QRegion ringShape(const RingState& state);

}  // namespace varrelin

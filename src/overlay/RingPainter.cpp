#include "overlay/RingPainter.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace varrelin {

namespace {

const QColor kViolet = QColor::fromRgbF(0.6f, 0.5f, 1.0f, 1.0f);
// The outline that stands in for the shadow without a compositor.
const QColor kOutline = QColor(24, 26, 30);
constexpr double kOutlineWidth = 1.5;

double easeOut(double t) {
    return 1 - (1 - t) * (1 - t);
}

QColor opaque(QColor c) {
    c.setAlphaF(1);
    return c;
}

// Without a compositor every stroke gets a dark rim on both sides. All rims are drawn before any
// colour, so where two strokes lie close their rims merge instead of stacking into a band.
enum class Pass { rim, colour };

void stroke(QPainter& p, QPen pen, Pass pass, const auto& draw) {
    if (pass == Pass::rim) {
        const double width = pen.widthF();
        pen.setColor(kOutline);
        pen.setWidthF(width + 2 * kOutlineWidth);
        if (pen.style() == Qt::CustomDashLine) {
            // Dash lengths are in pen widths: keep the rim's dashes as long as the colour's.
            QList<qreal> dashes = pen.dashPattern();
            for (auto& d : dashes) d *= width / pen.widthF();
            pen.setDashPattern(dashes);
        }
    }
    p.setPen(pen);
    draw();
}

void paintRipples(QPainter& p, const RingState& s) {
    for (const auto& r : s.ripples) {
        const double t = std::min(r.ageSeconds / RingState::kRippleSeconds, 1.0);
        if (t >= 1) continue;
        const double e = easeOut(t);
        const double radius = 22 * (0.6 + 1.8 * e);
        p.setBrush(Qt::NoBrush);
        if (s.translucent) {
            p.setOpacity(1 - e);
            p.setPen(QPen(r.color, 3 * (0.6 + 1.8 * e)));
            p.drawEllipse(r.position, radius, radius);
            p.setOpacity(1);
        } else {
            // No fading without alpha: the ripple thins out instead.
            const QPen pen(opaque(r.color), std::max(2.0, 3 * (1 - e)));
            for (const Pass pass : {Pass::rim, Pass::colour})
                stroke(p, pen, pass, [&] { p.drawEllipse(r.position, radius, radius); });
        }
    }
}

}  // namespace

void paintRing(QPainter& p, const RingState& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintRipples(p, s);
    if (!s.visible) {
        p.restore();
        return;
    }
    p.translate(s.position);
    p.scale(s.style.scale, s.style.scale);

    const QPointF c(0, 0);
    const double ringR = 22, coreR = 6, arcR = 28;
    const QRectF arcRect(-arcR, -arcR, 2 * arcR, 2 * arcR);
    // From the top, clockwise on screen.
    const int span = -static_cast<int>(std::lround(s.hold * 360 * 16));
    const QPen arcPen(kViolet, 4, Qt::SolidLine, Qt::RoundCap);
    QPen ringPen(s.style.ringStroke, 2.5);
    if (s.style.dashed) ringPen.setDashPattern({5 / 2.5, 4 / 2.5});
    if (s.translucent) {
        // A soft shadow: wide faint strokes under narrower ones, darkest at the ring.
        p.setBrush(Qt::NoBrush);
        for (int i = 4; i >= 1; --i) {
            p.setPen(QPen(QColor(0, 0, 0, 22), 2.5 + 2.5 * i));
            p.drawEllipse(c, ringR, ringR);
        }
        p.setPen(ringPen);
        p.setBrush(s.style.ringFill);
        p.drawEllipse(c, ringR, ringR);
        if (s.style.coreOpacity > 0) {
            p.setOpacity(s.style.coreOpacity);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(c, coreR, coreR);
            p.setOpacity(1);
        }
        if (s.hold > 0) {
            p.setPen(arcPen);
            p.setBrush(Qt::NoBrush);
            p.drawArc(arcRect, 90 * 16, span);
        }
    } else {
        ringPen.setColor(opaque(s.style.ringStroke));
        for (const Pass pass : {Pass::rim, Pass::colour}) {
            p.setBrush(Qt::NoBrush);
            stroke(p, ringPen, pass, [&] { p.drawEllipse(c, ringR, ringR); });
            if (s.hold > 0) stroke(p, arcPen, pass, [&] { p.drawArc(arcRect, 90 * 16, span); });
            if (s.style.coreOpacity > 0) {
                // The core is filled: its rim is a disc a little larger than it.
                p.setPen(Qt::NoPen);
                p.setBrush(pass == Pass::rim ? kOutline : Qt::white);
                const double r = coreR + (pass == Pass::rim ? kOutlineWidth : 0);
                p.drawEllipse(c, r, r);
            }
        }
    }
    p.restore();
}

QRectF ringPaintBounds(const RingState& s) {
    QRectF out;
    if (s.visible) {
        const double half = 32 * std::max(s.style.scale, 1.0) + 6;
        out = QRectF(s.position.x() - half, s.position.y() - half, 2 * half, 2 * half);
    }
    for (const auto& r : s.ripples) {
        const double half = 22 * 2.4 + 3 * 2.4 / 2 + 4;
        out = out.united(QRectF(r.position.x() - half, r.position.y() - half, 2 * half, 2 * half));
    }
    return out;
}

QRegion ringShape(const RingState& s) {
    const QRect bounds = ringPaintBounds(s).toAlignedRect();
    if (bounds.isEmpty()) return {};
    QImage scratch(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    {
        QPainter p(&scratch);
        p.translate(-bounds.topLeft());
        paintRing(p, s);
    }
    // Any covered pixel belongs to the shape; edge pixels are partly the dark outline, so
    // showing them opaque keeps the edge dark rather than grey.
    QRegion region(QBitmap::fromImage(scratch.createAlphaMask()));
    region.translate(bounds.topLeft());
    return region;
}

}  // namespace varrelin

#include "overlay/XWaylandRingInput.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPaintDeviceWindow>
#include <cmath>
#include <cstdint>

namespace varrelin {

namespace {

// Quiet this long, the small paint; this long after it, the move.
constexpr int kQuietMs = 150;
constexpr int kNudgeMs = 100;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

XWaylandRingInput::XWaylandRingInput(QPaintDeviceWindow& window) : window_(window) {
    settle_.setSingleShot(true);
    settle_.callOnTimeout([this] { settle(); });
}

void XWaylandRingInput::painted(QPointF ring, const QRect& drawn) {
    ring_ = ring;
    drawn_ = drawn;
    renew();
    nudgeNext_ = settlePaint_;
    settlePaint_ = false;
    settle_.start(nudgeNext_ ? kNudgeMs : kQuietMs);
}

void XWaylandRingInput::renew() {
    xcb_connection_t* c = connection();
    if (!c) return;
    // Near the corner farthest from the ring, a different pixel each time for the last few, and
    // clear of the pixel at the origin that stands for an empty bounding shape.
    const int step = step_++ % 16;
    const double scale = window_.devicePixelRatio();
    const int w = static_cast<int>(std::lround(window_.width() * scale));
    const int h = static_cast<int>(std::lround(window_.height() * scale));
    const int x = ring_.x() < window_.width() / 2.0 ? w - 3 - step : 2 + step;
    const int y = ring_.y() < window_.height() / 2.0 ? h - 3 : 2;
    const xcb_rectangle_t pixel{static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1};
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window_.winId()), 0, 0, 1, &pixel);
}

void XWaylandRingInput::settle() {
    if (!window_.isVisible()) return;
    if (nudgeNext_) {
        nudgeNext_ = false;
        nudge();
        return;
    }
    // The same pixels again; with no ring shown, the origin's, the bounding shape's one pixel then
    // (pixels outside the bounding shape reach no commit).
    settlePaint_ = true;
    window_.update(drawn_.isEmpty() ? QRect(0, 0, 1, 1) : drawn_);
}

void XWaylandRingInput::nudge() {
    xcb_connection_t* c = connection();
    if (!c) return;
    // Whatever the move makes XWayland commit comes after a change too.
    renew();
    const auto id = static_cast<xcb_window_t>(window_.winId());
    const auto x = static_cast<int32_t>(std::lround(window_.x() * window_.devicePixelRatio()));
    const uint32_t aside = static_cast<uint32_t>(x - 1), back = static_cast<uint32_t>(x);
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_X, &aside);
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_X, &back);
    xcb_flush(c);
}

}  // namespace varrelin

/*
 * Draws the pointer ring and its ripples over the primary screen. RingOverlay forwards positions
 * and ripples to one OverlayView, which holds the state and is shown either through a layer-shell
 * surface or, without one, as a window of its own. In the view, changes and animation ticks end in
 * refresh(), which schedules a repaint of the window and emits changed(). paintEvent() then takes
 * a fresh state, paints it and, for a shaped window, fits the mask to it.
 */
#include "overlay/Overlay.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSurfaceFormat>
#include <algorithm>
#include <cmath>
#include <string>

#include "overlay/LayerShellRing.h"
#include "overlay/XWaylandRingInput.h"
#include "platform/select/QtPlatformChoice.h"

// Xlib defines macros (None, Bool, ...) that break Qt headers included after it.
// clang-format off
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
// clang-format on

namespace varrelin {

namespace {

const QColor kRingAccent = QColor::fromRgbF(0.25f, 0.85f, 0.95f, 1.0f);
const QColor kRingViolet = QColor::fromRgbF(0.6f, 0.5f, 1.0f, 1.0f);

QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// Linear per channel, alpha included: t = 0 gives a, t = 1 gives b.
QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Whether a compositing manager draws translucent windows over what lies beneath them.
bool compositing(QScreen* screen) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return true;  // not X11: the compositor is the display server
    Display* display = x11->display();
    const int number = DefaultScreen(display);
    Q_UNUSED(screen);
    // By X11 convention a compositing manager owns the selection _NET_WM_CM_Sn of its screen,
    // _NET_WM_CM_S0 for screen 0. No owner means that nothing blends translucent windows.
    const std::string name = "_NET_WM_CM_S" + std::to_string(number);
    const Atom atom = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, atom) != None;
}

}  // namespace

// Moves each coordinate to the middle of a device pixel. At ratio 2, 10.3 becomes 20.6, rounds to
// 21 and comes back as 21.5 / 2 = 10.75.
QPointF OverlayView::onDevicePixel(QPointF p, double ratio) {
    const auto middle = [ratio](double v) { return (std::round(v * ratio) + 0.5) / ratio; };
    return {middle(p.x()), middle(p.y())};
}

OverlayView::Style OverlayView::styleFor(OverlayMode mode) {
    switch (mode) {
        case OverlayMode::pressed:
            return {kRingAccent, alpha(kRingAccent, 0.38), false, 1, 0.78};
        case OverlayMode::scroll:
            return {kRingViolet, alpha(kRingViolet, 0.22), true, 0, 1.15};
        case OverlayMode::hover:
        default:
            return {alpha(Qt::white, 0.92), alpha(Qt::white, 0.1), false, 1, 1};
    }
}

OverlayView::OverlayView() {
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
             Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    // The alpha channel has to be requested before the native window exists; Qt does not apply a
    // later format to it.
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Varrelin ring"));

    transition_.setStartValue(0.0);
    transition_.setEndValue(1.0);
    transition_.setDuration(static_cast<int>(kTransitionSeconds * 1000));
    connect(&transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        current_.ringStroke = blend(from_.ringStroke, to_.ringStroke, t);
        current_.ringFill = blend(from_.ringFill, to_.ringFill, t);
        current_.coreOpacity = from_.coreOpacity + (to_.coreOpacity - from_.coreOpacity) * t;
        current_.scale = from_.scale + (to_.scale - from_.scale) * t;
        // A flag has no halfway value, so dashes switch with the first tick while colours, opacity
        // and scale glide.
        current_.dashed = to_.dashed;
        refresh();
    });
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        // The refresh below still runs after the timer stops, so the last ripple is wiped from the
        // window.
        if (ripples_.empty()) frameTimer_.stop();
        refresh();
    });
    // mode_ is still empty here, so apply() does not return early and current_ gets a complete
    // style before the first paint.
    apply(OverlayMode::hover, false);
}

OverlayView::~OverlayView() = default;

QString OverlayView::modeName() const {
    if (!mode_) return {};
    switch (*mode_) {
        case OverlayMode::hover:
            return QStringLiteral("hover");
        case OverlayMode::pressed:
            return QStringLiteral("pressed");
        case OverlayMode::scroll:
            return QStringLiteral("scroll");
    }
    return {};
}

void OverlayView::update(QPointF p, OverlayMode mode, bool visible, double hold) {
    position_ = p;
    visible_ = visible;
    // Hold is a fraction: 1.3 is stored as 1 and -0.2 as 0.
    hold_ = std::clamp(hold, 0.0, 1.0);
    apply(mode, true);
    refresh();
}

void OverlayView::apply(OverlayMode mode, bool animated) {
    // Repeating the current mode must not restart the transition, since update() passes the mode
    // with every position.
    if (mode_ && *mode_ == mode) return;
    mode_ = mode;
    to_ = styleFor(mode);
    if (!animated) {
        transition_.stop();
        current_ = to_;
        refresh();
        return;
    }
    // Starts from what is showing now, which may be halfway through an earlier transition, so a
    // quick mode change does not jump.
    from_ = current_;
    ++modeAnimations_;
    transition_.stop();
    transition_.start();
}

void OverlayView::ripple(QPointF p, QColor color) {
    Ripple r{nextRippleId_++, p, color, {}};
    r.age.start();
    ripples_.push_back(r);
    // The timer finds its ripple by id because positions in the vector shift as others are erased.
    // With this as the timer's context, the callback is dropped if the view is destroyed first.
    const int id = r.id;
    QTimer::singleShot(static_cast<int>(kRippleLifetime * 1000), this, [this, id] {
        std::erase_if(ripples_, [id](const Ripple& x) { return x.id == id; });
        refresh();
    });
    if (!frameTimer_.isActive()) frameTimer_.start();
    refresh();
}

RingState OverlayView::state() const {
    RingState s;
    s.visible = visible_;
    s.position = position_;
    s.style = current_;
    s.hold = hold_;
    s.translucent = !shaped_;
    // Ages are converted from milliseconds to seconds at the moment of the call, so each repaint
    // sees the ripples a little older.
    for (const auto& r : ripples_)
        s.ripples.push_back({r.position, r.color, r.age.elapsed() / 1000.0});
    return s;
}

void OverlayView::setShapedToContent(bool shaped) {
    shaped_ = shaped;
    refresh();
    // Only turning the shape off touches the mask here; turning it on leaves the mask to the next
    // paintEvent().
    if (!shaped_) setMask(QRegion());
}

void OverlayView::reshape(const RingState& painted) {
    QRegion region = ringShape(painted);
    // An empty mask would mean "no mask", and any pixel kept on the screen shows black: keep one
    // just outside the window, which the server clips away. Not under XWayland: mutter takes a
    // shape clipped to nothing for none, and composites the origin's transparent pixel away.
    if (region.isEmpty()) region = xwaylandInput_ ? QRegion(0, 0, 1, 1) : QRegion(-1, -1, 1, 1);
    setMask(region);
}

void OverlayView::refresh() {
    const QRectF now = ringPaintBounds(state());
    // Covers both the previous and the new bounds, so that a moved ring is also erased where it
    // was. painted_ advances even while the window is hidden.
    const QRect dirty = now.united(painted_).toAlignedRect();
    painted_ = now;
    // The base class is named because OverlayView::update() hides its update(QRect).
    if (isVisible() && !dirty.isEmpty()) QPaintDeviceWindow::update(dirty);
    emit changed();
}

void OverlayView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Source mode replaces the old pixels with transparency; blending a transparent colour over
    // them would leave them unchanged.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(event->rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    RingState now = state();
    now.position = onDevicePixel(now.position, devicePixelRatio());
    paintRing(p, now);
    // The shape follows the content only once it is painted: a shape set earlier would show the
    // window's black background until the paint arrives.
    if (!shaped_) return;
    reshape(now);
    if (xwaylandInput_) xwaylandInput_->painted(now.position, ringPaintBounds(now).toAlignedRect());
}

void OverlayView::setUnderXWayland(bool xwayland) {
    // Repeated calls with true keep the existing helper and whatever it holds.
    if (xwayland && !xwaylandInput_) xwaylandInput_ = std::make_unique<XWaylandRingInput>(*this);
    if (!xwayland) xwaylandInput_.reset();
}

RingOverlay::RingOverlay(QObject* parent)
    : QObject(parent), view_(std::make_unique<OverlayView>()) {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // create() may return none, and then the view's own window is used as on other platforms.
        layer_ = LayerShellRing::create(*view_);
    }
}

RingOverlay::~RingOverlay() = default;

void RingOverlay::setActive(bool active) {
    if (layer_) {
        layer_->setActive(active);
        return;
    }
    if (!active) {
        if (windowCreated_) view_->hide();
        return;
    }
    // The window is set up on first activation. Without a primary screen this returns with
    // windowCreated_ still false, so a later activation tries again.
    if (!windowCreated_) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        view_->setScreen(screen);
        view_->setGeometry(screen->geometry());
        const SessionEnvironment session = SessionEnvironment::current();
        const std::string platform = QGuiApplication::platformName().toStdString();
        // XWayland is recognised by Qt running on xcb inside a Wayland session. This and the shape
        // choice come before show(), so the first paint already follows them.
        view_->setUnderXWayland(platform == "xcb" && session.wayland());
        view_->setShapedToContent(ringWindowNeedsShape(compositing(screen), session, platform));
        windowCreated_ = true;
    }
    view_->show();
    view_->raise();
}

void RingOverlay::screenChanged() {
    // Also leaves early when the layer surface is in use, since windowCreated_ is never set on
    // that path.
    if (!windowCreated_) return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        view_->setScreen(screen);
        view_->setGeometry(screen->geometry());
    }
}

// Goes to the view whichever way the ring is shown, and also while it is inactive, so the next
// activation starts from the latest state.
void RingOverlay::update(Point p, OverlayMode mode, bool visible, double hold) {
    view_->update(QPointF(p.x, p.y), mode, visible, hold);
}

void RingOverlay::ripple(Point p, Color color) {
    view_->ripple(QPointF(p.x, p.y),
                  QColor::fromRgbF(static_cast<float>(color.r), static_cast<float>(color.g),
                                   static_cast<float>(color.b), static_cast<float>(color.a)));
}

}  // namespace varrelin

#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QRasterWindow>
#include <QTimer>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <vector>

#include "overlay/RingPainter.h"
#include "services/OverlayController.h"

namespace varrelin {

class LayerShellRing;
class XWaylandRingInput;

// The ring surface: a frameless, always-on-top, input-transparent, translucent window over the
// main display. Points are screen points of the main display, origin top left, which is also this
// window's own coordinate space because it covers that display exactly.
class OverlayView : public QRasterWindow {
    Q_OBJECT
    Q_PROPERTY(bool ringVisible READ ringVisible NOTIFY changed)
    Q_PROPERTY(QPointF ringPosition READ ringPosition NOTIFY changed)
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    Q_PROPERTY(double hold READ hold NOTIFY changed)
    Q_PROPERTY(double ringScale READ ringScale NOTIFY changed)
    Q_PROPERTY(int rippleCount READ rippleCount NOTIFY changed)
    Q_PROPERTY(int modeAnimations READ modeAnimations NOTIFY changed)

  public:
    using Style = RingState::Style;
    static Style styleFor(OverlayMode mode);
    // The middle of the device pixel the X server puts the pointer on for point p (it rounds to
    // whole pixels): where the ring is drawn, so that its centre is the pointer's own pixel.
    static QPointF onDevicePixel(QPointF p, double devicePixelRatio);

    static constexpr double kTransitionSeconds = 0.12;
    static constexpr double kRippleSeconds = RingState::kRippleSeconds;
    static constexpr double kRippleLifetime = 0.5;

    OverlayView();
    ~OverlayView() override;

    void update(QPointF p, OverlayMode mode, bool visible, double hold);
    void apply(OverlayMode mode, bool animated);
    void ripple(QPointF p, QColor color);

    bool ringVisible() const { return visible_; }
    QPointF ringPosition() const { return position_; }
    std::optional<OverlayMode> mode() const { return mode_; }
    QString modeName() const;
    double hold() const { return hold_; }
    double ringScale() const { return current_.scale; }
    int rippleCount() const { return static_cast<int>(ripples_.size()); }
    // How many animated mode changes have started (a repeated mode starts none).
    int modeAnimations() const { return modeAnimations_; }
    const Style& currentStyle() const { return current_; }
    // What paintEvent draws now; another surface can paint the same with paintRing().
    RingState state() const;

    // Without a compositing manager, transparent pixels would show black: the window is then
    // shaped to what it draws, and the ring drops its shadow for a thin dark outline.
    void setShapedToContent(bool shaped);
    bool shapedToContent() const { return shaped_; }
    // Under XWayland the shaped window also keeps mutter from giving it the pointer.
    void setUnderXWayland(bool xwayland);

  signals:
    void changed();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Ripple {
        int id;
        QPointF position;
        QColor color;
        QElapsedTimer age;
    };
    void refresh();
    void reshape(const RingState& painted);

    std::optional<OverlayMode> mode_;
    Style from_, to_, current_ = styleFor(OverlayMode::hover);
    QVariantAnimation transition_;
    QPointF position_;
    bool visible_ = false;
    double hold_ = 0;
    std::vector<Ripple> ripples_;
    int nextRippleId_ = 0;
    QTimer frameTimer_;
    QRectF painted_;
    bool shaped_ = false;
    std::unique_ptr<XWaylandRingInput> xwaylandInput_;
    int modeAnimations_ = 0;
};

// The engine's ring: owns the ring window, created on first activation over the primary screen
// and reused, refitted when the screens change.
class RingOverlay final : public QObject, public OverlayController {
    Q_OBJECT

  public:
    explicit RingOverlay(QObject* parent = nullptr);
    ~RingOverlay() override;

    void setActive(bool active) override;
    void screenChanged() override;
    void update(Point p, OverlayMode mode, bool visible, double hold) override;
    void ripple(Point p, Color color) override;

    OverlayView* view() const { return view_.get(); }
    // Whether the window has been set up over a screen (on the first activation).
    bool hasWindow() const { return windowCreated_; }

  private:
    std::unique_ptr<OverlayView> view_;
    // On a native Wayland session, when the compositor offers a layer shell: the ring's surface in
    // place of the window (a Qt window there would take the clicks meant for the windows below).
    std::unique_ptr<LayerShellRing> layer_;
    bool windowCreated_ = false;
};

}  // namespace varrelin

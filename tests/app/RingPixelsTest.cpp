// The ring on an X server without a compositor, as a user sees it: the screen is read back and
// searched for the dark band that translucent pixels turn into when nothing blends them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <cmath>

#include "PrivateDesktop.h"
#include "QtWait.h"
#include "overlay/Overlay.h"

namespace varrelin {
namespace {

// A light, slightly yellow backdrop: the ring's white and cyan both differ from it in blue or red.
const QColor kBackdrop(245, 235, 190);

class Backdrop : public QRasterWindow {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), kBackdrop);
    }
};

// The outline is 1.5 px on each side of a stroke; with antialiasing and rays crossing the pixel
// grid at a slant it spans up to about 4 px. The band this guards against was 7 to 12 px wide.
constexpr int kOutlineRun = 5;

bool dark(QRgb c) {
    return std::max({qRed(c), qGreen(c), qBlue(c)}) < 90;
}

struct RayFigures {
    int longestDarkRun = 0;  // consecutive dark pixels along any ray
    int raysWithInk = 0;     // rays that cross something that is not the backdrop
};

RayFigures alongRays(const QImage& screen, QPointF centre, double maxRadius) {
    RayFigures f;
    constexpr int kRays = 48;
    for (int i = 0; i < kRays; ++i) {
        const double a = 2 * M_PI * i / kRays;
        int run = 0;
        bool ink = false;
        for (double r = 0; r <= maxRadius; r += 0.5) {
            const QPoint p = (centre + QPointF(std::cos(a), std::sin(a)) * r).toPoint();
            const QRgb c = screen.pixel(p);
            run = dark(c) ? run + 1 : 0;
            // Steps are half a pixel: a run counts pixels twice.
            f.longestDarkRun = std::max(f.longestDarkRun, (run + 1) / 2);
            if (std::abs(qBlue(c) - kBackdrop.blue()) > 30 ||
                std::abs(qRed(c) - kBackdrop.red()) > 60)
                ink = true;
        }
        f.raysWithInk += ink;
    }
    return f;
}

TEST(RingPixels, WithoutACompositorTheRingHasNoDarkBandAndHiddenLeavesNoPixel) {
    test::XvfbServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    qputenv("DISPLAY", QByteArray::fromStdString(x.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "test_ring_pixels";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    Backdrop backdrop;
    backdrop.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(test::runUntil([&] { return backdrop.isExposed(); }));

    const QPointF ringAt(400, 300), rippleAt(700, 300);
    RingOverlay overlay;
    // Part of the way round, the long-hold arc lies just outside the ring.
    overlay.update({ringAt.x(), ringAt.y()}, OverlayMode::hover, true, 0.3);
    overlay.setActive(true);
    ASSERT_TRUE(overlay.view()->shapedToContent()) << "a bare Xvfb has no compositor";
    QScreen* screen = QGuiApplication::primaryScreen();
    // The screen around a point, with that point at (r, r).
    const auto grab = [&](QPointF at, int r) {
        return screen->grabWindow(0, int(at.x()) - r, int(at.y()) - r, 2 * r, 2 * r).toImage();
    };

    // Waiting only until the ring is on screen.
    ASSERT_TRUE(test::runUntil([&] {
        return alongRays(grab(ringAt, 50), {50, 50}, 40).raysWithInk > 40;
    }));
    const RayFigures ring = alongRays(grab(ringAt, 50), {50, 50}, 40);
    EXPECT_GT(ring.raysWithInk, 40);
    EXPECT_LE(ring.longestDarkRun, kOutlineRun) << "a dark band around the ring";

    // A ripple, looked at again and again while it grows and fades.
    overlay.ripple({rippleAt.x(), rippleAt.y()}, Color{0.25, 0.85, 0.95, 1});
    int rippleLooks = 0, worstRun = 0;
    test::runUntil([&] {
        const RayFigures f = alongRays(grab(rippleAt, 70), {70, 70}, 65);
        if (f.raysWithInk > 40) {
            ++rippleLooks;
            worstRun = std::max(worstRun, f.longestDarkRun);
        }
        return overlay.view()->rippleCount() == 0;
    });
    EXPECT_GT(rippleLooks, 0) << "the ripple never showed";
    EXPECT_LE(worstRun, kOutlineRun) << "a dark band where the ripple fades";

    // Hidden while touch control stays on (no hand): not one pixel of the window shows, in the
    // corner where its shape was kept nor anywhere else.
    overlay.update({ringAt.x(), ringAt.y()}, OverlayMode::hover, false, 0);
    const auto untouched = [&] {
        const QImage all = screen->grabWindow(0).toImage();
        for (int y = 0; y < all.height(); y += 1) {
            for (int x = 0; x < all.width(); x += (y < 4 ? 1 : 7)) {
                if (QColor(all.pixel(x, y)) != kBackdrop) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(test::runUntil(untouched)) << "the hidden ring window shows on the screen";
    EXPECT_EQ(QColor(screen->grabWindow(0, 0, 0, 1, 1).toImage().pixel(0, 0)), kBackdrop);
}

}  // namespace
}  // namespace varrelin

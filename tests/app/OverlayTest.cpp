/*
 * Checks the ring overlay at three levels: the fixed style of each mode, an OverlayView driven
 * directly, and a RingOverlay that owns the window and passes calls on to its view. Animations
 * advance only with the event loop, so the tests read a state at once to see what is immediate and
 * use runUntil to see where a transition ends.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "QtWait.h"
#include "overlay/Overlay.h"

namespace varrelin {
namespace {

TEST(Overlay, ModeStyles) {
    const auto hover = OverlayView::styleFor(OverlayMode::hover);
    const auto pressed = OverlayView::styleFor(OverlayMode::pressed);
    const auto scroll = OverlayView::styleFor(OverlayMode::scroll);
    // QColor keeps its channels as 16-bit integers, so they come back only nearly equal. The
    // scales are plain numbers and are compared exactly.
    EXPECT_NEAR(hover.ringStroke.alphaF(), 0.92, 0.01);
    EXPECT_NEAR(hover.ringFill.alphaF(), 0.1, 0.01);
    EXPECT_EQ(hover.scale, 1);
    EXPECT_EQ(pressed.scale, 0.78);
    EXPECT_NEAR(pressed.ringFill.alphaF(), 0.38, 0.01);
    EXPECT_NEAR(pressed.ringStroke.greenF(), 0.85, 0.01);
    EXPECT_EQ(scroll.scale, 1.15);
    EXPECT_TRUE(scroll.dashed);
    EXPECT_FALSE(hover.dashed || pressed.dashed);
    EXPECT_EQ(scroll.coreOpacity, 0);
    EXPECT_NEAR(scroll.ringStroke.blueF(), 1.0, 0.01);
}

TEST(Overlay, UpdateMovesAtOnceAndAnimatesOnlyModeChanges) {
    OverlayView view;
    // The first apply, at creation, is not animated.
    EXPECT_EQ(view.modeName(), "hover");
    EXPECT_EQ(view.modeAnimations(), 0);
    EXPECT_FALSE(view.ringVisible());  // hidden until the first visible update

    view.update({300, 200}, OverlayMode::pressed, false, 0.5);
    // Hidden, but moved and styled, so it reappears in the right place and look.
    EXPECT_FALSE(view.ringVisible());
    EXPECT_EQ(view.ringPosition(), QPointF(300, 200));
    EXPECT_EQ(view.modeName(), "pressed");
    EXPECT_EQ(view.hold(), 0.5);
    EXPECT_EQ(view.modeAnimations(), 1);
    // Five moves, x from 310 to 314, all in pressed mode: the count stays at the 1 that the change
    // from hover made.
    for (int i = 0; i < 5; ++i) view.update({310.0 + i, 200}, OverlayMode::pressed, true, 1);
    EXPECT_EQ(view.modeAnimations(), 1);  // the same mode never restarts the transition
    EXPECT_TRUE(view.ringVisible());
    EXPECT_EQ(view.hold(), 1);
    // The comparison is exact, so the transition has to land on its end value and not merely come
    // near it.
    ASSERT_TRUE(test::runUntil([&] { return view.ringScale() == 0.78; }));

    view.update({0, 0}, OverlayMode::scroll, true, 7);  // hold is clamped to a full circle
    EXPECT_EQ(view.hold(), 1);
    EXPECT_EQ(view.modeAnimations(), 2);
    ASSERT_TRUE(test::runUntil([&] { return view.ringScale() == 1.15; }));
    EXPECT_EQ(view.currentStyle().coreOpacity, 0);
}

TEST(Overlay, RipplesAreIndependentAndRemoveThemselves) {
    OverlayView view;
    view.ripple({10, 10}, Qt::cyan);
    view.ripple({50, 10}, QColor::fromRgbF(0.6f, 0.5f, 1.0f));
    // Read before the loop has run, so neither ripple can have finished yet.
    EXPECT_EQ(view.rippleCount(), 2);
    ASSERT_TRUE(test::runUntil([&] { return view.rippleCount() == 0; }));
}

TEST(Overlay, ControllerCreatesTheWindowOnceAndReusesIt) {
    RingOverlay overlay;
    overlay.setActive(false);
    overlay.screenChanged();  // nothing to refit yet
    EXPECT_FALSE(overlay.hasWindow());
    // The controller has to keep a position and mode given before setActive(true), as callers may
    // update it in either order.
    overlay.update({100, 100}, OverlayMode::hover, true, 0);  // works before the window exists
    EXPECT_TRUE(overlay.view()->ringVisible());
    overlay.setActive(true);
    ASSERT_TRUE(overlay.hasWindow());
    // Kept to compare later: hiding, showing and refitting must all leave this same view in place,
    // or pointers to it would dangle.
    OverlayView* window = overlay.view();
    EXPECT_TRUE(window->isVisible());
    // The window covers the whole screen, so without this flag it would swallow every click meant
    // for what lies below.
    EXPECT_TRUE(window->flags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    overlay.setActive(false);
    EXPECT_FALSE(window->isVisible());
    overlay.setActive(true);
    EXPECT_EQ(overlay.view(), window);
    EXPECT_TRUE(window->isVisible());
    overlay.ripple({5, 5}, Color{0.6, 0.5, 1.0, 1.0});
    EXPECT_EQ(window->rippleCount(), 1);
    // A display change refits the window to the primary screen.
    window->setGeometry(10, 20, 300, 200);
    overlay.screenChanged();
    EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(overlay.view(), window);
}

}  // namespace
}  // namespace varrelin

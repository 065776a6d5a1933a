#include <gtest/gtest.h>

#include <cmath>

#include "EngineDriver.h"
#include "engine/Scroller.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

// Two fingers up, their tips raised by `up` image heights (negative bends them down).
HandSample twoFingers(double up) {
    return HandBuilder::pose("twoFinger").lift(up).build();
}

struct ScrollDriver : EngineDriver {
    // Takes control and starts scrolling at the neutral height.
    explicit ScrollDriver(EngineHarness::Options o = {}) : EngineDriver(o) {
        frames("point", 6);
        for (int i = 0; i < 3; ++i) one(twoFingers(0));
    }
    // n frames at one height; returns the integral of the velocity over them.
    double hold(double up, int n) {
        double integral = 0;
        for (int i = 0; i < n; ++i) {
            one(twoFingers(up));
            if (state() != GestureState::scrolling) break;
            integral += dt * e().scroller().scrollVel();
        }
        return integral;
    }
};

TEST(Scroll, StartsAtTheNeutralHeightAndRestsThere) {
    ScrollDriver d;
    ASSERT_EQ(d.state(), GestureState::scrolling);
    EXPECT_EQ(d.label(), "Scrolling");
    EXPECT_EQ(d.h.logged("scroll start lift=").size(), 1u);
    d.hold(0, 20);
    EXPECT_EQ(d.h.desktop.count(K::scroll), 0u);
    EXPECT_EQ(d.label(), "Scroll ready \u2014 bend fingers down / raise up");
    EXPECT_EQ(d.h.overlay.updates.back().mode, OverlayMode::scroll);
}

TEST(Scroll, PostsTheIntegralOfTheVelocityInWholePixels) {
    struct Row {
        double up;
        bool reverse;
        int sign;  // expected sign of the posted amounts
        const char* label;
    };
    for (const Row& row :
         {Row{0.08, false, +1, "Scrolling up"}, Row{0.08, true, -1, "Scrolling up"},
          Row{-0.12, false, -1, "Scrolling down"}, Row{-0.12, true, +1, "Scrolling down"}}) {
        SCOPED_TRACE(testing::Message() << "up=" << row.up << " reverse=" << row.reverse);
        ScrollDriver d;
        d.h.set("scrollSpeed", "1");
        d.h.set("reverseScroll", row.reverse ? "true" : "false");
        const double integral = d.hold(row.up, 30);
        ASSERT_EQ(d.state(), GestureState::scrolling);
        const auto scrolls = d.h.desktop.ofKind(K::scroll);
        ASSERT_FALSE(scrolls.empty());
        for (const auto& s : scrolls) EXPECT_EQ(s.amount > 0 ? 1 : -1, row.sign);
        const double posted = d.h.desktop.scrollSum();
        const double sign = row.reverse ? -1 : 1;
        EXPECT_NEAR(posted + d.e().scroller().scrollAccum(), sign * integral, 1e-6);
        EXPECT_LT(std::abs(d.e().scroller().scrollAccum()), 1.0);
        EXPECT_EQ(d.label(), row.label);
        // Full deflection at 30 frames per second settles at about 1500 / 30 = 50 per frame.
        EXPECT_NEAR(std::abs(scrolls.back().amount), 50, 1.5);
    }
}

TEST(Scroll, ControlOffPostsNothingButEmptiesTheAccumulator) {
    EngineHarness::Options off;
    off.control = false;
    ScrollDriver d(off);
    d.hold(0.08, 20);
    EXPECT_EQ(d.state(), GestureState::scrolling);
    EXPECT_EQ(d.h.desktop.count(K::scroll), 0u);
    EXPECT_LT(std::abs(d.e().scroller().scrollAccum()), 1.0);
    EXPECT_EQ(d.label(), "Scrolling up \u00b7 preview");
}

TEST(Scroll, PointingEndsAtOnceOtherLossesAfterFiveFrames) {
    {
        ScrollDriver d;
        d.hold(0.08, 5);
        const Point cursor = d.e().gesture().cursor();
        d.frames("point", 1);
        EXPECT_EQ(d.state(), GestureState::hover);
        EXPECT_EQ(d.label(), "Pointing");
        EXPECT_EQ(d.e().gesture().cursor(), cursor);
    }
    {
        ScrollDriver d;
        d.frames("openPalm", 4);
        EXPECT_EQ(d.state(), GestureState::scrolling);
        d.hold(0, 1);
        EXPECT_EQ(d.e().scroller().noScrollFrames(), 0);
        d.frames("openPalm", 5);
        EXPECT_EQ(d.state(), GestureState::hover);
    }
}

TEST(Scroll, DeflectionLaw) {
    // With neutral 0.85 there is little room upwards: dead zone 0.042, full at 0.12 above.
    EXPECT_NEAR(Scroller::deflection(0.85 + 0.042, 0.85), 0, 1e-12);
    EXPECT_NEAR(Scroller::deflection(0.85 + 0.12, 0.85), 1, 1e-12);
    // With neutral 0.5: dead zone 0.07, full at 0.4 above.
    EXPECT_DOUBLE_EQ(Scroller::deflection(0.57, 0.5), 0);
    EXPECT_NEAR(Scroller::deflection(0.5 + 0.235, 0.5), 0.5, 1e-12);
    EXPECT_NEAR(Scroller::deflection(0.9, 0.5), 1, 1e-12);
    // Downwards the dead zone is 0.07 and full speed 0.52 below neutral, whatever the neutral.
    EXPECT_DOUBLE_EQ(Scroller::deflection(0.43, 0.5), 0);
    EXPECT_NEAR(Scroller::deflection(-0.02, 0.5), -1, 1e-12);
    EXPECT_DOUBLE_EQ(Scroller::deflection(-5, 0.5), -1);
}

}  // namespace
}  // namespace varrelin::test

// The main output's logical size as the compositor's events describe it, fed event by event as a
// compositor would send them on a mode, scale or rotation change.
#include <gtest/gtest.h>

#include "platform/wayland/WaylandOutput.h"

using namespace varrelin;

TEST(WaylandOutput, FollowsModeScaleAndLogicalSize) {
    WaylandOutput o;
    EXPECT_EQ(o.logical, (Size{0, 0}));

    // Without xdg-output: the mode divided by the integer scale, in either order of events.
    o.mode(2560, 1600);
    EXPECT_EQ(o.logical, (Size{2560, 1600}));
    o.scale(2);
    EXPECT_EQ(o.logical, (Size{1280, 800}));
    o.mode(1920, 1200);  // a new resolution at the same scale
    EXPECT_EQ(o.logical, (Size{960, 600}));
    o.scale(0);  // nonsense from a compositor counts as 1
    EXPECT_EQ(o.logical, (Size{1920, 1200}));

    // xdg-output's logical size wins once told (fractional scales and rotation are in it)...
    o.logicalSize(1536, 960);
    EXPECT_EQ(o.logical, (Size{1536, 960}));
    o.mode(3840, 2400);
    EXPECT_EQ(o.logical, (Size{1536, 960}));
    // ...and follows a rotation.
    o.logicalSize(960, 1536);
    EXPECT_EQ(o.logical, (Size{960, 1536}));
}

/*
 * Checks how the pointer is pulled onto small controls. A slow pointer makes adjust() post a query
 * to a queue; the query probes the accessibility tree around the pointer and keeps the frames of
 * fitting controls, and later adjust() calls answer from those frames whether the pointer is
 * locked and where it goes. The lock and the targets carry over from call to call, so the order of
 * steps inside a test matters. Tests of findTargets and probePoints skip the queue and look at the
 * search alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "FakeAccessibility.h"
#include "common/ManualQueue.h"
#include "common/SerialQueue.h"
#include "engine/TargetAssist.h"

using namespace varrelin;
using Role = AccessibleRole;

namespace {

// The limit is 500 points per second, itself too fast, so these two values sit well clear of it on
// either side.
constexpr double slow = 100;  // points per second: queries may run
constexpr double fast = 600;  // no queries

// Member order matters here: the queue is built on the clock, and the assist on the fake tree and
// the queue, so each must be declared after what it refers to.
struct Rig {
    ManualClock clock{10};
    ManualQueue snap{clock};
    test::FakeAccessibility ax;
    TargetAssist assist{ax, snap};
    double t = 10;

    // Queries around p and lets the query finish.
    void queryAt(Point p) {
        // A step of 0.2 s is longer than the 0.12 s that must pass between queries, so a slow call
        // here is not held back by the one before. adjust() runs before the answer exists, so on a
        // fresh rig this leaves targets but no lock.
        t += 0.2;
        assist.adjust(p, slow, t);
        snap.runPending();
    }
    // Asks for the adjusted pointer without disturbing the targets: the default speed is too high
    // to start a query, so distances are still measured against the last queryAt().
    std::pair<bool, Point> at(Point p, double speed = fast) {
        t += 0.01;
        return assist.adjust(p, speed, t);
    }
};

}  // namespace

// Distance counts from the edge of the box, not its centre. The box ends at x = 114, so x = 122 is
// 8 points away and locks, although it is 15 from the centre. Taking a lock needs less than 9
// points and keeping one less than 16, a gap that stops the pointer flickering on and off at the
// border.
TEST(TargetAssist, LocksWithinNinePointsOfTheEdgeKeepsUnderSixteenReleasesAtSixteen) {
    Rig rig;
    const Rect box{100, 100, 14, 14};
    rig.ax.add(Role::checkBox, box);
    rig.queryAt({107, 107});  // the pointer is over the box when the query runs
    ASSERT_EQ(rig.assist.targets(), std::vector<Rect>{box});

    EXPECT_EQ(rig.at({123, 107}), std::pair(false, Point{123, 107})) << "9 points: not yet";
    EXPECT_EQ(rig.at({122, 107}), std::pair(true, Point{107, 107})) << "8 points: snaps to centre";
    // This holds only because the call before took the lock; an unlocked pointer 15 points away
    // would be left alone.
    EXPECT_EQ(rig.at({129, 107}), std::pair(true, Point{107, 107})) << "15 points: kept";
    EXPECT_EQ(rig.at({130, 107}), std::pair(false, Point{130, 107})) << "16 points: released";
    EXPECT_FALSE(rig.assist.locked());
    EXPECT_EQ(rig.at({122, 107}).first, true) << "and taken again within 9";
}

TEST(TargetAssist, QueryPositionBoundsLockingAtEightyAndKeepingAtOneHundredTwenty) {
    Rig rig;
    // A control whose element answers near the query point but whose frame lies further right.
    const Rect far{170, 90, 72, 20};
    // The last argument is the area where the element answers a probe, here apart from its frame.
    // The frame spans x = 170 to 242, so the positions below are all inside it and only their
    // distance from the query point at x = 100 decides.
    rig.ax.add(Role::button, far, -1, Rect{95, 95, 10, 10});
    rig.queryAt({100, 100});
    ASSERT_EQ(rig.assist.targets(), std::vector<Rect>{far});

    EXPECT_FALSE(rig.at({180, 100}).first) << "80 points from the query: no new lock";
    EXPECT_TRUE(rig.at({179.9, 100}).first);
    EXPECT_TRUE(rig.at({219.9, 100}).first) << "inside the control, 119.9 from the query: kept";
    const auto released = rig.at({220, 100});
    EXPECT_FALSE(released.first) << "120 points from the query releases even on the control";
    EXPECT_EQ(released.second, (Point{220, 100}));
}

TEST(TargetAssist, QueriesOnlyWhenSlowAndNotTooOftenAndNeverTwiceAtOnce) {
    Rig rig;
    rig.ax.add(Role::link, Rect{0, 0, 30, 12});
    // A call that is too fast must not count as a query, or the next one, at the same time 1.0,
    // would fall within the 0.12 s pause.
    rig.assist.adjust({5, 5}, 500, 1.0);
    EXPECT_FALSE(rig.assist.busy()) << "500 points per second is too fast";

    rig.assist.adjust({5, 5}, 499, 1.0);
    EXPECT_TRUE(rig.assist.busy());
    EXPECT_EQ(rig.assist.lastQueryT(), 1.0);
    rig.assist.adjust({5, 5}, 10, 1.10);
    EXPECT_EQ(rig.assist.lastQueryT(), 1.0) << "within 0.12 s of the last query";
    rig.assist.adjust({6, 6}, 10, 1.13);
    // The time moves on even though the request is dropped, so the pause is counted from the last
    // attempt and not from the last query that ran.
    EXPECT_EQ(rig.assist.lastQueryT(), 1.13);
    EXPECT_EQ(rig.snap.pendingCount(), 1u) << "the request while busy was dropped, not queued";
    rig.snap.runPending();
    EXPECT_EQ(rig.ax.probes.size(), 9u);
    // The targets belong to the first request at (5, 5); the dropped one at (6, 6) left no trace.
    EXPECT_EQ(rig.assist.targetsAt(), (Point{5, 5}));
    EXPECT_FALSE(rig.assist.busy());

    // A fast pointer still locks onto the targets already found.
    EXPECT_TRUE(rig.assist.adjust({33, 6}, 900, 2.0).first);
    // The link ends at x = 30, so x = 33 is 3 points away and locks, while the speed of 900 keeps
    // a new query from being posted.
    EXPECT_EQ(rig.snap.pendingCount(), 0u);
}

// The circle has a radius of 24 points and goes round in steps of 45 degrees towards larger y:
// index 1 is right at x = 74, index 3 is at y = 84 and index 5 is left at x = 26. Other tests
// depend on this order, because targets are listed in the order the probes find them.
TEST(TargetAssist, ProbesThePointThenEightPointsOnACircleFromTheRight) {
    const auto points = TargetAssist::probePoints({50, 60});
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[0], (Point{50, 60}));
    EXPECT_NEAR(points[1].x, 74, 1e-9);
    EXPECT_NEAR(points[1].y, 60, 1e-9);
    EXPECT_NEAR(points[3].x, 50, 1e-9);
    EXPECT_NEAR(points[3].y, 84, 1e-9);
    EXPECT_NEAR(points[2].x, 50 + 24 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(points[5].x, 26, 1e-9);
    for (const auto& q : points) {
        if (q == points[0]) continue;
        EXPECT_NEAR(std::hypot(q.x - 50, q.y - 60), 24, 1e-9);
    }
}

// Width and height must both be above 4, with at most 72 for the width and 48 for the height, and
// the role must be one of the accepted controls.
TEST(TargetAssist, OnlyTargetRolesOfTargetSizeCount) {
    struct Case {
        const char* what;
        std::optional<Role> role;
        Rect frame;
        bool target;
    };
    const Case cases[] = {
        {"small button", Role::button, {0, 0, 30, 20}, true},
        {"widest and tallest allowed", Role::radioButton, {0, 0, 72, 48}, true},
        {"just over 4 points", Role::checkBox, {0, 0, 4.5, 4.5}, true},
        {"button 80 wide", Role::button, {0, 0, 80, 20}, false},
        {"too tall", Role::popUpButton, {0, 0, 30, 48.5}, false},
        {"4 x 4", Role::checkBox, {0, 0, 4, 4}, false},
        {"4 high", Role::link, {0, 0, 30, 4}, false},
        {"not a control", Role::other, {0, 0, 20, 20}, false},
        {"no role", std::nullopt, {0, 0, 20, 20}, false},
        {"menu button", Role::menuButton, {0, 0, 20, 20}, true},
        {"menu bar item", Role::menuBarItem, {0, 0, 40, 22}, true},
        {"disclosure", Role::disclosureTriangle, {0, 0, 13, 13}, true},
        {"incrementor", Role::incrementor, {0, 0, 15, 22}, true},
    };
    for (const auto& c : cases) {
        test::FakeAccessibility ax;
        // The answering area reaches 50 points each way and the probes only 24, so all nine hit
        // the element whatever its frame. A count of 1 therefore also shows that repeated hits are
        // merged.
        ax.add(c.role, c.frame, -1, Rect{-50, -50, 100, 100});
        const auto found = TargetAssist::findTargets(ax, {0, 0});
        EXPECT_EQ(found.size(), c.target ? 1u : 0u) << c.what;
    }
}

// Builds a chain with the button on top and plain elements below it. Only the lowest one answers
// probes, so the button can be reached only by climbing, and two steps up is the limit.
TEST(TargetAssist, ClimbsAtMostToTheGrandparent) {
    struct Case {
        const char* what;
        int depth;  // levels between the hit element and the control
        bool found;
    };
    for (const Case c : {Case{"hit itself", 0, true}, Case{"parent", 1, true},
                         Case{"grandparent", 2, true}, Case{"three levels up", 3, false}}) {
        test::FakeAccessibility ax;
        const Rect button{0, 0, 40, 20};
        const Rect nowhere{-100, -100, 1, 1};
        int id = ax.add(Role::button, button, -1, c.depth == 0 ? button : nowhere);
        for (int i = 1; i <= c.depth; ++i) {
            // Each pass hangs a new element under the previous one, and id then names the new
            // lowest one. With depth 2 the button gets a child and a grandchild, and only the
            // grandchild answers.
            id = ax.add(Role::other, Rect{10, 5, 10, 10}, id, i == c.depth ? button : nowhere);
        }
        EXPECT_EQ(TargetAssist::findTargets(ax, {15, 10}).size(), c.found ? 1u : 0u) << c.what;
    }
}

TEST(TargetAssist, UnfitControlGoesOnToItsParentAndAFitOneEndsTheClimb) {
    test::FakeAccessibility ax;
    const Rect outer{0, 0, 60, 40};
    const int toolbarButton = ax.add(Role::button, outer, -1, Rect{-100, -100, 1, 1});
    // A tiny button inside: too small, so its parent counts instead.
    ax.add(Role::button, Rect{20, 20, 3, 3}, toolbarButton, Rect{0, 0, 60, 40});
    EXPECT_EQ(TargetAssist::findTargets(ax, {30, 20}), std::vector<Rect>{outer});

    test::FakeAccessibility nested;
    const int big = nested.add(Role::button, Rect{0, 0, 50, 30}, -1, Rect{-100, -100, 1, 1});
    const Rect inner{10, 10, 20, 10};
    nested.add(Role::checkBox, inner, big, Rect{0, 0, 50, 30});
    // The outer button of 50 by 30 would fit as well, but the climb stops at the check box and
    // never reports it.
    EXPECT_EQ(TargetAssist::findTargets(nested, {25, 15}), std::vector<Rect>{inner})
        << "the first fit control ends the examination of a probe point";
}

TEST(TargetAssist, OverlappingHitsAppearOnceAndTouchingControlsBoth) {
    test::FakeAccessibility ax;
    const Rect wide{0, 0, 60, 20};
    ax.add(Role::button, wide);
    // The same control reported again with a frame a point larger (another probe's hit).
    ax.add(Role::button, Rect{-1, -1, 62, 22}, -1, Rect{10, 5, 10, 10});
    const Rect neighbour{60, 0, 30, 20};  // shares the right edge
    ax.add(Role::button, neighbour);
    // From (40, 10) the probe to the right lands at (64, 10) on the neighbour, and the one to the
    // left at (16, 10) in the small area of the repeated control. Nearly equal frames must merge,
    // while frames that only share an edge must not.
    const auto found = TargetAssist::findTargets(ax, {40, 10});
    EXPECT_EQ(found, (std::vector<Rect>{wide, neighbour}));
}

// The middle probe at (100, 100) hits neither control. The probe at x = 124 comes before the one
// at x = 76, so the right one is listed first and wins the tie at 5 points.
TEST(TargetAssist, ClosestTargetWinsTheFirstAmongEquals) {
    Rig rig;
    const Rect left{75, 95, 20, 10}, right{105, 95, 20, 10};
    rig.ax.add(Role::button, left, -1, Rect{70, 90, 25, 20});
    rig.ax.add(Role::button, right, -1, Rect{110, 90, 25, 20});
    rig.queryAt({100, 100});
    ASSERT_EQ(rig.assist.targets(), (std::vector<Rect>{right, left})) << "in probe order";
    EXPECT_EQ(rig.at({100, 100}).second, right.center()) << "5 points from both: the first";
    // Without this the lock on the right control would hold at x = 92, which is 13 points from its
    // edge and so under 16, and the left one would not be chosen.
    rig.assist.reset();
    EXPECT_FALSE(rig.assist.locked());
    EXPECT_EQ(rig.assist.targets().size(), 2u) << "reset keeps the targets";
    EXPECT_EQ(rig.at({92, 100}).second, left.center());
    rig.assist.reset();
    EXPECT_EQ(rig.at({100, 120}).second, (Point{100, 120})) << "15 points from both";
}

TEST(TargetAssist, NothingUnderThePointerFindsNothing) {
    Rig rig;
    rig.queryAt({500, 500});
    EXPECT_TRUE(rig.assist.targets().empty());
    // An empty answer still records where the query was made.
    EXPECT_EQ(rig.assist.targetsAt(), (Point{500, 500}));
    EXPECT_FALSE(rig.at({500, 500}).first);
}

TEST(TargetAssist, QueriesRunOnTheirOwnNamedQueue) {
    test::FakeAccessibility ax;
    const Rect box{100, 100, 14, 14};
    ax.add(Role::checkBox, box);
    SerialQueue snap("varrelin.snap");
    TargetAssist assist(ax, snap);
    // Hold the queue so the query cannot finish before adjust looks at the targets.
    std::promise<void> hold;
    // The future is shared because a plain one can only be moved, which would make the lambda
    // impossible to copy. The queue stays blocked until hold is set, so set_value() must come
    // before sync(), or the test would wait forever.
    snap.async([f = hold.get_future().share()] { f.wait(); });
    EXPECT_FALSE(assist.adjust({107, 107}, 0, 1.0).first) << "the answer is not waited for";
    EXPECT_TRUE(assist.busy());
    hold.set_value();
    snap.sync([] {});  // the query has finished once the queue has run past it
    EXPECT_EQ(assist.targets(), std::vector<Rect>{box});
    EXPECT_FALSE(assist.busy());
    // At 1.05 s the last query is only 0.05 s old, so this call starts no new one and answers from
    // the targets just found.
    EXPECT_TRUE(assist.adjust({107, 107}, 0, 1.05).first);
}

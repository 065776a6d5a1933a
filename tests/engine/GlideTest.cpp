#include <gtest/gtest.h>

#include <cmath>

#include "EngineDriver.h"
#include "common/ManualQueue.h"
#include "engine/Glide.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

// A glide on a manual queue whose ticks are recorded.
struct GlideRig {
    ManualClock clock{10};
    ManualQueue queue{clock};
    Glide glide;
    double userT = -100;
    std::vector<Glide::Post> posts;
    int ticks = 0;

    GlideRig() {
        glide.attachTimer(queue.makeTimer(1.0 / 120.0, [this] {
            ++ticks;
            auto p = glide.tick(clock.now(), userT, [](Point q) { return q; });
            if (p) posts.push_back(*p);
        }));
    }
    void runTo(double t) {
        for (double d = queue.nextTimerDeadline(); d >= 0 && d <= t + 1e-9;
             d = queue.nextTimerDeadline()) {
            clock.set(std::max(d, clock.now()));
            queue.runDueTimers();
        }
        clock.set(t);
    }
};

TEST(Glide, SingleTargetGoesStraightThereAndStays) {
    GlideRig r;
    r.glide.setGlide({100, 200}, 10, false);
    EXPECT_TRUE(r.glide.timerRunning());
    r.runTo(10.1);
    ASSERT_EQ(r.posts.size(), 1u);
    EXPECT_EQ(r.posts[0].p, (Point{100, 200}));
    EXPECT_EQ(r.glide.velocity(), (Point{0, 0}));
}

TEST(Glide, VelocityFromTwoTargetsCarriesThePointerAhead) {
    GlideRig r;
    r.glide.setGlide({100, 100}, 10, false);
    r.runTo(10.033);
    r.glide.setGlide({120, 100}, 10.033, false);
    // Half of 20 / 0.033 s.
    EXPECT_NEAR(r.glide.velocity().x, 303.03, 0.01);
    r.runTo(10.033 + 0.1);
    ASSERT_FALSE(r.posts.empty());
    // At most 1/60 s along the velocity: about 5 points beyond the target, then it waits.
    EXPECT_NEAR(r.posts.back().p.x, 120 + 303.03 / 60, 0.01);
    double maxX = 0;
    for (const auto& p : r.posts) maxX = std::max(maxX, p.p.x);
    EXPECT_NEAR(maxX, 120 + 303.03 / 60, 0.01);
}

TEST(Glide, AJumpOfTheTargetCarriesThePointerNoFurtherThanTheLeadLimit) {
    // The hand found again 330 points away a frame later: the estimate says about 5000 pt/s, which
    // would show the pointer 83 points past the target a press then lands on.
    GlideRig r;
    r.glide.setGlide({613, 500}, 10, false);
    r.runTo(10.033);
    r.glide.setGlide({286, 500}, 10.033, false);
    r.runTo(10.033 + 0.1);
    ASSERT_FALSE(r.posts.empty());
    for (const auto& p : r.posts) EXPECT_GE(p.p.x, 286 - Glide::kMaxLead - 1e-9);
    EXPECT_NEAR(r.posts.back().p.x, 286 - Glide::kMaxLead, 1e-9);
}

TEST(Glide, GapsAndModeSwitchesRestartTheVelocity) {
    struct Row {
        double gap;
        bool secondDragging;
        bool expectVelocity;
    };
    for (const Row& row : {Row{0.1, false, true}, Row{0.15, false, false}, Row{0.1, true, false}}) {
        GlideRig r;
        r.glide.setGlide({0, 0}, 10, false);
        r.glide.setGlide({30, 0}, 10 + row.gap, row.secondDragging);
        EXPECT_EQ(r.glide.velocity().x != 0, row.expectVelocity) << row.gap;
    }
}

TEST(Glide, StopsWithoutTargetsAndTheTimerRests) {
    GlideRig r;
    r.glide.setGlide({50, 50}, 10, false);
    r.runTo(10.25);
    EXPECT_FALSE(r.glide.active());
    EXPECT_FALSE(r.glide.timerRunning());
    EXPECT_FALSE(r.glide.running());
    const int ticks = r.ticks;
    r.runTo(20);
    EXPECT_EQ(r.ticks, ticks);  // not a single tick while nothing glides
    r.glide.setGlide({60, 50}, 20, false);
    EXPECT_TRUE(r.glide.timerRunning());
}

// A press, a release or a warp may have moved the pointer since the glide last posted: a glide
// that starts again shows its target even where it last left the pointer itself.
TEST(Glide, StartingAgainShowsTheTargetThoughItWasPostedBefore) {
    GlideRig r;
    r.glide.setGlide({50, 50}, 10, false);
    r.runTo(10.1);
    ASSERT_EQ(r.posts.size(), 1u);
    r.glide.stop();
    r.runTo(11);
    r.glide.setGlide({50, 50}, 11, false);
    r.runTo(11.1);
    ASSERT_EQ(r.posts.size(), 2u);
    EXPECT_EQ(r.posts[1].p, (Point{50, 50}));
    // While it goes on gliding, a target where the pointer stands posts nothing more.
    r.glide.setGlide({50, 50}, 11.1, false);
    r.runTo(11.15);
    EXPECT_EQ(r.posts.size(), 2u);
}

TEST(Glide, RealMouseStopsItWithinOneTick) {
    GlideRig r;
    r.glide.setGlide({50, 50}, 10, false);
    r.runTo(10.02);
    const size_t posts = r.posts.size();
    r.userT = 10.021;
    r.glide.setGlide({80, 50}, 10.021, false);
    r.runTo(10.03);
    EXPECT_EQ(r.posts.size(), posts);
    EXPECT_FALSE(r.glide.active());
}

TEST(Glide, EngineTimerDoesNotTickWhileNothingGlides) {
    EngineDriver d;
    ASSERT_TRUE(d.e().glide().hasTimer());
    EXPECT_FALSE(d.e().glide().timerRunning());
    EXPECT_LT(d.h.engineQueue.nextTimerDeadline(), 0);
    d.frames("fist", 10);  // no control taken: nothing glides
    EXPECT_FALSE(d.e().glide().timerRunning());
    d.frames("point", 3);
    EXPECT_TRUE(d.e().glide().timerRunning());
    d.frames("openPalm", 6);  // resting: the glide stops and the timer rests again
    EXPECT_FALSE(d.e().glide().timerRunning());
    EXPECT_LT(d.h.engineQueue.nextTimerDeadline(), 0);
}

TEST(Glide, ControlOffStillGlidesButPostsNothingAndHidesTheRing) {
    EngineHarness::Options o;
    o.control = false;
    EngineDriver d(o);
    d.frames("point", 6);
    for (int i = 1; i <= 5; ++i) d.frames("point", 1, {0.5 + 0.01 * i, 0.8});
    EXPECT_TRUE(d.h.desktop.events.empty());
    EXPECT_NE(d.e().glide().lastPosted(), (Point{-1, -1}));
    ASSERT_FALSE(d.h.overlay.updates.empty());
    for (const auto& u : d.h.overlay.updates) EXPECT_FALSE(u.visible);
}

TEST(Glide, UntrustedMovesWarpTheCursor) {
    EngineHarness::Options o;
    o.trusted = false;
    EngineDriver d(o);
    d.frames("point", 6);
    EXPECT_GT(d.h.desktop.count(K::warp), 0u);
    EXPECT_EQ(d.h.desktop.count(K::move), 0u);
}

// The lead past the frame is a guess: where the hand comes to rest, the pointer comes back onto the
// target with one last post and the glide ends, while a plain stop leaves it where it was.
TEST(Glide, SettlingBringsAPointerCarriedAheadBackOntoTheTarget) {
    for (const bool settle : {true, false}) {
        GlideRig r;
        r.glide.setGlide({100, 100}, 10, false);
        r.runTo(10.033);
        r.glide.setGlide({120, 100}, 10.033, false);
        r.runTo(10.06);
        ASSERT_GT(r.posts.back().p.x, 124) << "carried ahead of the target";
        const size_t before = r.posts.size();
        if (settle) {
            r.glide.settle();
        } else {
            r.glide.stop();
        }
        r.runTo(10.1);
        EXPECT_FALSE(r.glide.active());
        EXPECT_FALSE(r.glide.timerRunning());
        if (settle) {
            ASSERT_EQ(r.posts.size(), before + 1);
            EXPECT_EQ(r.posts.back().p, (Point{120, 100}));
        } else {
            EXPECT_EQ(r.posts.size(), before);
        }
    }
}

TEST(Glide, SettlingAPointerOnTheTargetPostsNothingAndANewTargetGlidesOn) {
    GlideRig r;
    r.glide.setGlide({100, 100}, 10, false);
    r.runTo(10.05);
    ASSERT_EQ(r.posts.size(), 1u);
    r.glide.settle();
    r.runTo(10.1);
    EXPECT_EQ(r.posts.size(), 1u);
    EXPECT_FALSE(r.glide.active());
    // Settling asked for, then a new target before the tick: the glide goes on.
    r.glide.setGlide({100, 100}, 10.1, false);
    r.glide.settle();
    r.glide.setGlide({140, 100}, 10.12, false);
    r.runTo(10.2);
    EXPECT_TRUE(r.glide.active());
    EXPECT_GE(r.posts.back().p.x, 140);
}

// A hand that moves and then rests (opens, closes, or raises two fingers to scroll) leaves the
// pointer under the ring: both where the frames last put the pointer, not where the glide guessed
// the hand would go next.
TEST(Glide, AHandComingToRestLeavesThePointerUnderTheRing) {
    for (const char* rest : {"openPalm", "fist", "twoFinger"}) {
        EngineDriver d;
        d.frames("point", 8, {0.3, 0.8});
        for (int i = 1; i <= 6; ++i) d.frames("point", 1, {0.3 + 0.02 * i, 0.8});
        d.frames(rest, 12, {0.42, 0.8});
        ASSERT_NE(d.state(), GestureState::none) << rest;
        ASSERT_FALSE(d.h.overlay.updates.empty());
        const auto& ring = d.h.overlay.updates.back();
        EXPECT_TRUE(ring.visible) << rest;
        const auto moves = d.h.desktop.ofKind(K::move);
        ASSERT_FALSE(moves.empty());
        EXPECT_LT(hypot(ring.p - moves.back().p), 0.5)
            << rest << ": ring at " << ring.p.x << "," << ring.p.y << ", pointer at "
            << moves.back().p.x << "," << moves.back().p.y;
        EXPECT_LT(hypot(ring.p - d.e().gesture().cursor()), 0.5) << rest;
    }
}

}  // namespace
}  // namespace varrelin::test

/*
 * Pins down the numbers behind pointer smoothing, first for the One Euro filter alone and then for
 * the chain built around it. Samples are fed with explicit times, so no clock is involved. The
 * chain tests seed a position, pass targets frame by frame and read the intermediate positions.
 * The last one covers the jump-free return after a release.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/OneEuro.h"
#include "engine/PointerSmoother.h"

namespace varrelin {
namespace {

TEST(OneEuro, FirstSampleAfterResetPassesThrough) {
    OneEuro f;
    f.filter({1, 1}, 0);
    f.filter({50, 50}, 0.1);
    f.reset();
    EXPECT_EQ(f.filter({7.25, -3}, 0.2), (Point{7.25, -3}));
    EXPECT_EQ(f.dx, (Point{0, 0}));
}

TEST(OneEuro, SameTimeStampDoesNotDivideByZero) {
    OneEuro f;
    f.filter({0, 0}, 1);
    // The elapsed time is zero, yet the sample must still pull the output part of the way, without
    // an infinite or undefined result.
    const Point p = f.filter({10, 0}, 1);
    EXPECT_TRUE(std::isfinite(p.x));
    EXPECT_GT(p.x, 0);
    EXPECT_LT(p.x, 10);
}

TEST(OneEuro, FollowsAStepGradually) {
    OneEuro f;
    f.filter({0, 0}, 0);
    double last = 0;
    for (int i = 1; i <= 30; ++i) {
        const double x = f.filter({100, 0}, i / 30.0).x;
        EXPECT_GT(x, last);
        EXPECT_LT(x, 100);
        last = x;
    }
    EXPECT_GT(last, 90);
}

TEST(PointerSmoother, ParametersFromSteadiness) {
    struct Row {
        double s, minCutoff, beta;
    };
    for (const Row& r : {Row{0, 4, 0.0367}, Row{0.5, 2.4, 0.0235}, Row{1, 0.8, 0.0102}}) {
        PointerSmoother sm;
        // The rows fit a cutoff of 4 - 3.2 * s and a beta of (90 - 65 * s) / 2450; for s = 0.5
        // that is 2.4 and 57.5 / 2450, about 0.0235.
        sm.configure(r.s, 2450);
        EXPECT_NEAR(sm.filter().minCutoff, r.minCutoff, 1e-12);
        EXPECT_NEAR(sm.filter().beta, r.beta, 1e-4);
        EXPECT_EQ(sm.dragFilter().minCutoff, sm.filter().minCutoff);
        EXPECT_EQ(sm.dragFilter().beta, sm.filter().beta);
        EXPECT_EQ(sm.filter().dCutoff, 1.0);
    }
    // A tiny gain is floored at 300.
    EXPECT_DOUBLE_EQ(PointerSmoother::betaFor(0, 10), 90.0 / 300);
}

TEST(PointerSmoother, LeashRadiusStaysWithinItsBounds) {
    PointerSmoother sm;
    sm.seed({100, 100}, 0);
    sm.chain({100, 100}, {100, 100}, 1.0 / 30, false, 0.5);
    // With no shaking to measure, the radius rests at its lower bound.
    EXPECT_DOUBLE_EQ(sm.leashRadius(), 2.5);
    // A violently shaking fingertip around a steady target: the tremor estimate alone would ask
    // for a far wider leash than the cap.
    for (int i = 2; i < 12; ++i) {
        const Point shaky{100 + (i % 2 ? 300.0 : -300.0), 100};
        sm.chain({100, 100}, shaky, i / 30.0, false, 1);
    }
    // Confirms that the tremor really asks for more than 12, so the next check tests the cap.
    ASSERT_GT(sm.jitterPx() * 0.6 * 1.4, 12);
    EXPECT_DOUBLE_EQ(sm.leashRadius(), 12);
}

TEST(PointerSmoother, LeashAbsorbsSmallMovesAndTrailsLargeOnes) {
    PointerSmoother sm;
    sm.configure(0.35, 2450);
    sm.seed({500, 500}, 0);
    double t = 0;
    for (int i = 0; i < 30; ++i) {
        t += 1.0 / 30;
        const Point p{500 + (i % 2 ? 1.0 : -1.0), 500};
        sm.chain(p, p, t, false, 0.35);
        // A swing of one pixel either way stays inside the leash, so the cursor does not move at
        // all.
        EXPECT_EQ(sm.rawCursor(), (Point{500, 500}));
    }
    for (int i = 0; i < 30; ++i) {
        t += 1.0 / 30;
        sm.chain({800, 500}, {800, 500}, t, false, 0.35);
    }
    EXPECT_GT(sm.rawCursor().x, 700);
    // After the large move the leash position may lag behind the precise one by at most the
    // radius.
    EXPECT_LE(hypot(sm.precisePos() - sm.leashPos()), sm.leashRadius() + 1e-9);
}

TEST(PointerSmoother, DirectCalibrationSkipsThePrecisionStage) {
    PointerSmoother direct, air;
    for (auto* sm : {&direct, &air}) {
        sm->configure(0.35, 2450);
        sm->seed({0, 0}, 0);
    }
    // A slow, steady movement: the precision stage scales it down to 45 %.
    double t = 0;
    for (int i = 1; i <= 60; ++i) {
        t += 1.0 / 30;
        const Point p{2.0 * i, 0};
        direct.chain(p, p, t, true, 0.35);
        air.chain(p, p, t, false, 0.35);
    }
    // The bypassed stage keeps its seeded position, while the raw cursor follows the target
    // towards 120.
    EXPECT_EQ(direct.precisePos(), (Point{0, 0}));
    EXPECT_GT(direct.rawCursor().x, 100);
    // Allows 0.6 rather than 0.45, leaving room for lag in both chains.
    EXPECT_LT(air.rawCursor().x, 0.6 * direct.rawCursor().x);
}

TEST(PointerSmoother, ReleaseOffsetFadesOutOverAThirdOfASecond) {
    PointerSmoother sm;
    sm.reanchor({100, 100}, {140, 100}, 5);
    // The offset is the shown cursor minus the new target, 100 - 140 = -40. Blend adds what is
    // left of it, so the pointer starts where it was.
    EXPECT_EQ(sm.releaseOffset(), (Point{-40, 0}));
    EXPECT_EQ(sm.blend({140, 100}, 5), (Point{100, 100}));
    // Half of the 0.35 s has passed, so half the offset remains: 140 - 20 = 120.
    EXPECT_NEAR(sm.blend({140, 100}, 5 + 0.175).x, 120, 1e-9);
    EXPECT_NEAR(sm.blend({140, 100}, 5.35).x, 140, 1e-9);
    // Once the time is over, blend returns the target itself and clears the stored offset, as the
    // next check shows.
    EXPECT_EQ(sm.blend({140, 100}, 5.36), (Point{140, 100}));
    EXPECT_EQ(sm.releaseOffset(), (Point{0, 0}));
    // The filter restarts at the cursor.
    EXPECT_EQ(*sm.filter().x, (Point{100, 100}));
}

}  // namespace
}  // namespace varrelin

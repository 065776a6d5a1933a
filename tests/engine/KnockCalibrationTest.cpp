/*
 * Takes a knock calibration through its quiet, tapping and final phases on a manual clock,
 * checking the threshold it puts on the sensor and the value it stores. A Rig joins the
 * calibration to a fake sensor, a feed, settings and a main queue. Time moves only when a test
 * sets the clock, and a following tick() lets the calibration react. Taps are handed straight to
 * collectTap(), and the third one ends the tapping phase with a result.
 */
#include <gtest/gtest.h>

#include "FakeMotion.h"
#include "common/ManualQueue.h"
#include "engine/KnockCalibration.h"
#include "settings/SettingsStore.h"

using namespace varrelin;
using Kind = KnockCalib::Kind;

namespace {

// Members are constructed in the order they are declared, and calib is given the sensor, feed,
// settings and queue, so it has to stay below them.
struct Rig {
    ManualClock clock{50};
    ManualQueue main{clock};
    test::FakeMotionSensor sensor;
    MotionFeed feed;
    MemorySettingsStore store;
    Settings settings{store};
    KnockCalibration calib{sensor, feed, settings, main};
    std::vector<KnockCalib> published;

    Rig() {
        settings.load();
        // The callback captures this, so a Rig must not be copied or moved. It records the value
        // the feed holds at each change, which gives the tests the history of phases.
        feed.changed = [this](MotionFeed::Property p) {
            if (p == MotionFeed::Property::knockCalib) published.push_back(feed.knockCalib());
        };
    }
    // One tick's worth of calibration: peak P at the clock's time.
    void tick(double peak) {
        // The calibration sees the new time before the timers run. The return from done to idle is
        // such a timer, so a test that only moved the clock would never see it.
        calib.advance(peak, clock.now());
        main.runDueTimers();
    }
    // Runs the quiet phase with the given peaks, one per 0.05 s, until the tapping phase.
    void quietPhase(const std::vector<double>& peaks) {
        calib.start(clock.now());
        size_t i = 0;
        // After the given peaks the loop feeds zeros until 1.5 s have passed. The clock moves
        // before each tick, so the first peak arrives 0.05 s after the start.
        while (!calib.phase().is(Kind::tapping)) {
            clock.advance(0.05);
            tick(i < peaks.size() ? peaks[i++] : 0.0);
        }
    }
};

}  // namespace

TEST(KnockCalibration, ExamplesGiveTheirThresholds) {
    struct Case {
        std::vector<double> quiet;
        std::vector<double> taps;
        double expected;
    };
    // The result is the largest of half the weakest tap, three times the strongest quiet peak, and
    // 0.013. In the first case these are 0.5 × 0.040 = 0.020, 3 × 0.004 = 0.012 and 0.013. In the
    // third, 0.027 beats half of 0.040.
    const Case cases[] = {
        {{0.001, 0.004, 0.002}, {0.040, 0.060, 0.050}, 0.020},  // max(0.020, 0.012, 0.013)
        {{0.002, 0.001}, {0.010, 0.010, 0.010}, 0.013},         // max(0.005, 0.006, 0.013)
        {{0.009}, {0.040, 0.100, 0.090}, 0.027},                // vibration decides: 3 × 0.009
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.quietPhase(c.quiet);
        // The noise is the strongest quiet peak, not an average, so a single jolt while keeping
        // still raises both thresholds.
        EXPECT_NEAR(rig.calib.noise(), *std::max_element(c.quiet.begin(), c.quiet.end()), 1e-12);
        EXPECT_NEAR(rig.sensor.thresholdValue, std::max(3 * rig.calib.noise(), 0.006), 1e-12)
            << "taps are listened for just above the vibration";
        std::optional<double> result;
        // Each call overwrites the result, so what remains is the answer to the third tap; the
        // first two return nothing.
        for (double g : c.taps) result = rig.calib.collectTap(g);
        ASSERT_TRUE(result);
        EXPECT_NEAR(*result, c.expected, 1e-12);
        EXPECT_EQ(rig.calib.phase(), KnockCalib::done(*result));
        EXPECT_EQ(rig.feed.knockCalib(), rig.calib.phase());
        // Compared exactly, because sensor, setting and store must all hold the very same number.
        EXPECT_EQ(rig.sensor.thresholdValue, *result);
        EXPECT_EQ(rig.settings.knockThreshold.get(), *result);
        EXPECT_EQ(rig.store.getDouble("knockThreshold2"), *result) << "stored under its key";
    }
}

TEST(KnockCalibration, PhasesRunQuietThenTappingThenDoneThenIdleAfterThreeSeconds) {
    Rig rig;
    rig.sensor.thresholdValue = 0.02;
    rig.calib.start(rig.clock.now());
    EXPECT_EQ(rig.sensor.thresholdValue, 100) << "no knock gets through while keeping still";
    EXPECT_EQ(rig.published.front(), KnockCalib::quiet(0));

    // Half of the 1.5 s quiet time, hence a progress of 0.5.
    rig.clock.advance(0.75);
    rig.tick(0.002);
    EXPECT_EQ(rig.calib.phase(), KnockCalib::quiet(0.5));
    rig.clock.set(51.4999);
    rig.tick(0);
    EXPECT_TRUE(rig.calib.phase().is(Kind::quiet));
    rig.clock.set(51.5);
    rig.tick(0);
    EXPECT_EQ(rig.calib.phase(), KnockCalib::tapping(0)) << "1.5 s after the start";
    EXPECT_NEAR(rig.calib.deadline(), rig.clock.now() + 15, 1e-9);
    EXPECT_EQ(rig.sensor.thresholdValue, 0.006) << "floor of the listening threshold";

    EXPECT_FALSE(rig.calib.collectTap(0.05));
    EXPECT_EQ(rig.calib.phase(), KnockCalib::tapping(1));
    EXPECT_TRUE(rig.feed.lastKnock()) << "a tap counts as a knock felt";
    EXPECT_FALSE(rig.calib.collectTap(0.07));
    EXPECT_EQ(rig.calib.phase(), KnockCalib::tapping(2));
    // The third tap completes the set. The weakest was 0.05, so the threshold is 0.025, well above
    // three times the quiet peak of 0.002.
    EXPECT_TRUE(rig.calib.collectTap(0.06));
    EXPECT_EQ(rig.calib.phase(), KnockCalib::done(0.025));

    // Done was reached at 51.5 on this clock, so the return to idle falls due at 54.5.
    rig.clock.set(54.49);
    rig.tick(0);
    EXPECT_TRUE(rig.calib.phase().is(Kind::done)) << "the result stays up for 3 s";
    rig.clock.set(54.5);
    rig.tick(0);
    EXPECT_EQ(rig.calib.phase(), KnockCalib::idle());
    EXPECT_EQ(rig.feed.knockCalib(), KnockCalib::idle());
}

TEST(KnockCalibration, NoTapsWithinFifteenSecondsFails) {
    Rig rig;
    // A value other than the default shows that the failure restores what the user had stored.
    rig.settings.set(rig.settings.knockThreshold, 0.031);
    rig.quietPhase({});
    const double deadline = rig.calib.deadline();
    rig.clock.set(deadline);
    rig.tick(0);
    EXPECT_TRUE(rig.calib.phase().is(Kind::tapping)) << "strictly after the deadline";
    rig.clock.set(deadline + 0.05);
    rig.tick(0);
    EXPECT_EQ(rig.calib.phase(),
              KnockCalib::failed("No taps detected — try tapping a little harder."));
    EXPECT_EQ(rig.feed.knockCalib(), rig.calib.phase());
    EXPECT_EQ(rig.sensor.thresholdValue, 0.031) << "back to the stored threshold";
    rig.clock.advance(10);
    rig.tick(0);
    EXPECT_TRUE(rig.calib.phase().is(Kind::failed)) << "stays failed until the user acts";
}

TEST(KnockCalibration, CancellingRestoresTheStoredThresholdAndIdleAtOnce) {
    for (bool duringTapping : {false, true}) {
        Rig rig;
        rig.settings.set(rig.settings.knockThreshold, 0.024);
        if (duringTapping) {
            rig.quietPhase({0.01});
            // One tap is already collected when the calibration is cancelled, so the partial count
            // has to be dropped as well.
            rig.calib.collectTap(0.2);
        } else {
            rig.calib.start(rig.clock.now());
        }
        rig.calib.cancel();
        EXPECT_EQ(rig.calib.phase(), KnockCalib::idle());
        EXPECT_EQ(rig.feed.knockCalib(), KnockCalib::idle());
        EXPECT_EQ(rig.sensor.thresholdValue, 0.024);
        EXPECT_EQ(rig.settings.knockThreshold.get(), 0.024) << "nothing stored";
    }
}

TEST(KnockCalibration, NewCalibrationWithinThreeSecondsIsNotUndoneByThePendingReturn) {
    Rig rig;
    rig.quietPhase({});
    for (double g : {0.05, 0.05, 0.05}) rig.calib.collectTap(g);
    ASSERT_TRUE(rig.calib.phase().is(Kind::done));
    rig.clock.advance(1);
    rig.tick(0);
    // The first calibration's timer for returning to idle is still pending. It fires 2 s into the
    // new run and must act only if the phase is still done.
    rig.calib.start(rig.clock.now());
    rig.clock.advance(1.0);
    rig.tick(0);
    rig.clock.advance(1.0);
    rig.tick(0);  // 3 s after done: the pending return finds quiet and leaves it
    EXPECT_TRUE(rig.calib.phase().is(Kind::quiet) || rig.calib.phase().is(Kind::tapping));
    EXPECT_FALSE(rig.published.empty());
    EXPECT_NE(rig.published.back(), KnockCalib::idle());
}

TEST(KnockCalibration, UserThresholdChangesReachTheSensorOnlyWhenIdle) {
    Rig rig;
    // Rig does not connect the setting to the calibration, so this test makes the link itself.
    rig.settings.onKnockThresholdChanged = [&](double v) { rig.calib.knockThresholdChanged(v); };
    rig.settings.set(rig.settings.knockThreshold, 0.04);
    EXPECT_EQ(rig.sensor.thresholdValue, 0.04);
    rig.calib.start(rig.clock.now());
    rig.settings.set(rig.settings.knockThreshold, 0.09);
    EXPECT_EQ(rig.sensor.thresholdValue, 100) << "the calibration owns the threshold";
}

TEST(KnockCalib, EqualityComparesKindAndValue) {
    EXPECT_EQ(KnockCalib::quiet(0.5), KnockCalib::quiet(0.5));
    // Two values of the same kind still differ by what they carry, be it progress, tap count,
    // threshold or message. Change detection that ignored this would miss each step within a
    // phase.
    EXPECT_NE(KnockCalib::quiet(0.5), KnockCalib::quiet(0.6));
    EXPECT_NE(KnockCalib::tapping(0), KnockCalib::idle());
    EXPECT_NE(KnockCalib::done(0.02), KnockCalib::done(0.03));
    EXPECT_NE(KnockCalib::failed("a"), KnockCalib::failed("b"));
    EXPECT_EQ(KnockCalib::tapping(2), KnockCalib::tapping(2));
}

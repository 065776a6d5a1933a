/*
 * Runs the motion tick by hand, one sensor snapshot at a time, and checks what it derives: peak
 * history, noise floor, sensor threshold, report rate, log lines and window readouts. Rig.tick()
 * queues a snapshot, moves the clock by one interval and calls the tick. Much of the work is
 * spaced by counting ticks, so the tests depend on exact tick numbers. The same tick also drives
 * the knock calibration, which takes over the threshold while it is running.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMotion.h"
#include "common/ManualQueue.h"
#include "engine/MotionTick.h"
#include "settings/SettingsStore.h"

using namespace varrelin;
using Kind = KnockCalib::Kind;

namespace {

// Keeps a copy of the last history and threshold, because the tick adapts the threshold after
// drawing and the test needs the value that was drawn.
struct RecordingSpark final : SparklineView {
    int renders = 0;
    std::vector<double> last;
    double threshold = 0;
    void render(const std::vector<double>& h, double t) override {
        ++renders;
        last = h;
        threshold = t;
    }
};

struct Rig {
    ManualClock clock{10};
    ManualQueue main{clock};
    test::FakeMotionSensor sensor;
    MotionFeed feed;
    MemorySettingsStore store;
    Settings settings{store};
    KnockCalibration calib{sensor, feed, settings, main};
    std::vector<std::string> log;
    // Declared above window, whose callback reads it, so it has its value before anything can ask.
    bool windowVisible = true;
    WindowVisibility window{[this] { return windowVisible; }};
    int timingReads = 0;
    std::vector<MotionFeed::Property> changes;
    MotionTick motion{sensor,
                      feed,
                      calib,
                      settings,
                      clock,
                      window,
                      MotionTick::Hooks{
                          [this] {
                              ++timingReads;
                              // The figures are picked to show the rounding in the log. 12.25 and
                              // 2.25 are exact in binary and print as 12.2 and 2.2, since ties go
                              // to the even digit there.
                              return TimingFigures{29.94, 12.25, 1.5, 3.04, 7,
                                                   true,  2.25,  40,  1800};
                          },
                          [this](const std::string& line) { log.push_back(line); },
                      }};

    Rig() {
        settings.load();
        feed.changed = [this](MotionFeed::Property p) { changes.push_back(p); };
    }
    void tick(MotionSnapshot s = {}) {
        // The snapshot has to be queued before the tick that reads it. Timers on the main queue
        // are not run here, so a finished calibration does not return to idle by itself.
        sensor.snapshots.push_back(s);
        clock.advance(MotionTick::interval);
        motion.tick();
    }
    int count(MotionFeed::Property p) const {
        return int(std::count(changes.begin(), changes.end(), p));
    }
};

}  // namespace

TEST(MotionTick, FirstTickWritesThePeriodicLinesThenEveryHundredTicks) {
    Rig rig;
    rig.sensor.isAvailable = true;
    // A snapshot is peak, gravity and number of samples. Twenty samples per tick are 400 a second,
    // and smoothing from 0 lets in one twentieth, hence 20Hz. The noise is 0.98 × 0.003 + 0.02 ×
    // 0.004 = 0.00302.
    rig.tick({0.004, {0, 0, -1}, 20});
    ASSERT_EQ(rig.log.size(), 2u);
    EXPECT_EQ(rig.log[0], "motion available=1 rate=20Hz noise=0.0030 g threshold=0.0160 g");
    EXPECT_EQ(rig.log[1],
              "timing fps=29.9 vision=12.2ms queue=1.5ms handle=3.0ms dropped=7 accessibility=1 "
              "tremor=±2.2px leash=40.0px gain=1800");
    EXPECT_EQ(rig.timingReads, 1) << "dropped frames are read and reset once per line";
    // Ticks 2 to 100 write nothing; the pair of lines appears on ticks 1, 101 and 201.
    for (int i = 2; i <= 100; ++i) rig.tick();
    EXPECT_EQ(rig.log.size(), 2u);
    rig.tick();  // tick 101
    EXPECT_EQ(rig.log.size(), 4u);
    for (int i = 102; i <= 201; ++i) rig.tick();
    EXPECT_EQ(rig.log.size(), 6u);
    EXPECT_EQ(rig.timingReads, 3);
}

TEST(MotionTick, HistoryKeepsTheLast160PeaksOldestFirst) {
    Rig rig;
    // Ten more peaks than fit, so 0.001 to 0.010 drop out and 0.011 becomes the oldest.
    for (int i = 1; i <= 170; ++i) rig.tick({i * 0.001, {0, 0, -1}, 0});
    const auto& h = rig.motion.history();
    ASSERT_EQ(h.size(), 160u);
    EXPECT_DOUBLE_EQ(h.front(), 0.011);
    EXPECT_DOUBLE_EQ(h.back(), 0.170);
}

TEST(MotionTick, SteadyVibrationRaisesTheNoiseFloorAndTheEffectiveThreshold) {
    Rig rig;
    rig.settings.set(rig.settings.knockThreshold, 0.013);
    // The peak 0.01 is below the stored 0.013, so these ticks count as vibration and not as
    // knocks. Six hundred of them bring the floor practically to 0.01, and four times that, 0.04,
    // overrides the stored threshold.
    for (int i = 0; i < 600; ++i) rig.tick({0.01, {0, 0, -1}, 8});
    EXPECT_NEAR(rig.motion.noiseFloor(), 0.01, 0.0001);
    EXPECT_NEAR(rig.sensor.thresholdValue, 0.04, 0.0005);

    rig.settings.set(rig.settings.knockThreshold, 0.06);
    rig.tick({0.01, {0, 0, -1}, 8});
    EXPECT_EQ(rig.sensor.thresholdValue, 0.06) << "a higher stored threshold keeps its value";
}

TEST(MotionTick, KnockTicksLeaveTheNoiseFloorAlone) {
    Rig rig;  // stored threshold 0.016
    // A peak equal to the threshold already counts as a knock and is kept out of the floor; 0.0159
    // is the first value here to get in.
    rig.tick({0.016, {0, 0, -1}, 8});
    rig.tick({0.5, {0, 0, -1}, 8});
    EXPECT_EQ(rig.motion.noiseFloor(), 0.003);
    rig.tick({0.0159, {0, 0, -1}, 8});
    EXPECT_NEAR(rig.motion.noiseFloor(), 0.98 * 0.003 + 0.02 * 0.0159, 1e-12);
    // The floor is now about 0.00326, and four times that is 0.013, so the stored 0.016 still
    // wins.
    EXPECT_EQ(rig.sensor.thresholdValue, 0.016);
}

TEST(MotionTick, AdaptiveThresholdOnlyWhileIdleOrDone) {
    Rig rig;
    rig.calib.start(rig.clock.now());
    rig.tick();
    EXPECT_EQ(rig.sensor.thresholdValue, 100) << "quiet phase keeps the calibration's threshold";
    while (!rig.calib.phase().is(Kind::tapping)) rig.tick();
    // No vibration was fed in, so the calibration listens at its minimum of 0.006. The stored
    // 0.016 would be put back here if the tick adapted the threshold during tapping.
    EXPECT_EQ(rig.sensor.thresholdValue, 0.006);
    rig.tick();
    EXPECT_EQ(rig.sensor.thresholdValue, 0.006);
    rig.calib.cancel();
    rig.tick();
    EXPECT_EQ(rig.sensor.thresholdValue, 0.016);
}

TEST(MotionTick, WindowReadoutsRefreshEveryHalfSecondOnlyWhenChangedAndVisible) {
    Rig rig;
    rig.sensor.isAvailable = true;
    rig.sensor.lid = 112;
    auto spark = std::make_shared<RecordingSpark>();
    rig.feed.addSpark(spark);

    rig.tick({0.02, {0.123, -0.456, -0.994}, 40});  // tick 1 (lidTick 0): refresh
    // Gravity is rounded to two decimals before it is compared and published, so tiny jitter does
    // not refresh the window.
    EXPECT_EQ(rig.feed.gravity(), (Vec3{0.12, -0.46, -0.99}));
    EXPECT_EQ(rig.feed.rateHz(), 40) << "0.05 × (40 samples × 20)";
    EXPECT_TRUE(rig.feed.available());
    EXPECT_EQ(spark->renders, 1);
    EXPECT_EQ(spark->threshold, 0.05) << "drawn with the threshold from before this tick adapts it";
    EXPECT_EQ(spark->last.back(), 0.02);
    EXPECT_EQ(rig.sensor.lidReads, 0);

    for (int i = 2; i <= 10; ++i) rig.tick({0, {0.123, -0.456, -0.994}, 40});
    EXPECT_EQ(rig.sensor.lidReads, 1) << "lid angle on the 10th tick";
    EXPECT_EQ(rig.feed.lidAngle(), 112);
    EXPECT_EQ(rig.count(MotionFeed::Property::gravity), 1);
    // Readouts are refreshed on ticks 1, 11 and 21, while the lid is read on ticks 10, 20 and 30.
    // The sparkline is drawn on every tick.
    rig.tick({0, {0.123, -0.456, -0.994}, 40});  // tick 11: refresh again, nothing changed
    EXPECT_EQ(rig.count(MotionFeed::Property::gravity), 1) << "unchanged values are not assigned";
    EXPECT_EQ(rig.count(MotionFeed::Property::available), 1);
    for (int i = 12; i <= 20; ++i) rig.tick({0, {0.123, -0.456, -0.994}, 40});
    EXPECT_EQ(rig.count(MotionFeed::Property::lidAngle), 1);
    EXPECT_EQ(spark->renders, 20);

    rig.sensor.lid.reset();
    for (int i = 21; i <= 30; ++i) rig.tick({0, {0.123, -0.456, -0.994}, 40});
    EXPECT_FALSE(rig.feed.lidAngle()) << "a lost reading is published too";
}

TEST(MotionTick, RateIsSmoothedAndShownInTens) {
    Rig rig;
    for (int i = 0; i < 200; ++i) rig.tick({0, {0, 0, -1}, 5});  // 100 reports per second
    // Each tick closes a twentieth of the gap: 0.95 to the power 200 is about 0.000035, so roughly
    // 0.0035 Hz is left of the 100.
    EXPECT_NEAR(rig.motion.rateHz(), 100, 0.01);
    EXPECT_EQ(rig.feed.rateHz(), 100);
    for (int i = 0; i < 200; ++i) rig.tick({0, {0, 0, -1}, 7});  // 140 Hz
    EXPECT_EQ(rig.feed.rateHz(), 140);
    // 0.125 is exact in binary and therefore a true tie, so this tests the rounding rule and not a
    // representation error.
    EXPECT_EQ(MotionTick::rounded(0.125, 2), 0.13);
    EXPECT_EQ(MotionTick::rounded(-0.125, 2), -0.13) << "halves away from zero";
}

TEST(MotionTick, HiddenWindowIsNotTouchedAndVisibilityIsReadEveryHundredTicks) {
    Rig rig;
    rig.windowVisible = false;
    auto spark = std::make_shared<RecordingSpark>();
    rig.feed.addSpark(spark);
    rig.sensor.lid = 100;
    rig.tick({0.01, {0.5, 0, -0.5}, 40});  // uses the cached "visible" then reads "hidden"
    EXPECT_EQ(spark->renders, 1) << "the tick that reads visibility still used the old value";
    EXPECT_FALSE(rig.window.cached());
    // These ticks pass the points where the lid would be read, yet it is left alone, because
    // hidden also saves the sensor reads.
    for (int i = 2; i <= 100; ++i) rig.tick({0.01, {0.5, 0, -0.5}, 40});
    EXPECT_EQ(spark->renders, 1);
    EXPECT_EQ(rig.sensor.lidReads, 0);
    rig.windowVisible = true;
    // Visibility is read after the drawing step, so the window opened now gets its first new
    // drawing on tick 102.
    rig.tick();  // tick 101 reads "visible" for the next ticks
    EXPECT_EQ(spark->renders, 1);
    rig.tick();
    EXPECT_EQ(spark->renders, 2);
}

TEST(MotionTick, WithoutAnAccelerometerCalibrationFailsAfterSixteenAndAHalfSeconds) {
    Rig rig;
    rig.calib.start(rig.clock.now());
    const double start = rig.clock.now();
    while (!rig.calib.phase().is(Kind::failed) && rig.clock.now() - start < 30) rig.tick();
    EXPECT_TRUE(rig.calib.phase().is(Kind::failed));
    // 1.5 s of quiet plus 15 s of waiting. The deadline must be passed and not just reached, which
    // can take one more tick of 0.05 s, hence the tolerance.
    EXPECT_NEAR(rig.clock.now() - start, 16.5, 0.051);
    EXPECT_FALSE(rig.feed.available());
}

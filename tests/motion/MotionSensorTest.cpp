/*
 * Feeds encoded accelerometer reports to MotionSensor and checks the knocks it derives. Each
 * report updates a slow average that serves as gravity; a deviation above the threshold opens a 25
 * ms window, and the first report at or after its end closes it and queues one knock with the
 * largest deviation. Another knock can start only 0.22 s after the start of the previous one.
 * Knocks travel from the reader thread to the receiver through the main queue. Most tests call
 * handle directly under a manual clock, and one runs a real reader thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <vector>

#include "AccelTrace.h"
#include "common/ManualQueue.h"
#include "motion/MotionSensor.h"

using namespace varrelin;

namespace {

constexpr Vec3 rest{0, 0, -1};

// A sensor on a manual clock and main queue, fed directly as the reader thread would.
struct Rig {
    ManualClock clock{100};
    ManualQueue main{clock};
    NoMotionDevices none;
    MotionSensor sensor{none, main, clock};
    std::vector<double> knocks;

    Rig() {
        sensor.onKnock = [this](double g) { knocks.push_back(g); };
    }
    // The clock is set first because handle receives no time of its own and reads it from the
    // sensor's clock.
    void feed(double t, Vec3 g, size_t length = 22) {
        clock.set(t);
        const auto r = test::encodeReport(g, length);
        sensor.handle(r.data(), r.size());
    }
    // Delivers the main-thread hand-offs made so far.
    const std::vector<double>& delivered() {
        main.runPending();
        return knocks;
    }
};

}  // namespace

TEST(MotionSensor, ShortReportChangesNothingNotEvenTheSampleCount) {
    Rig rig;
    rig.feed(100.0, rest);
    // Resets the count and peak, so the zeros below speak for the short report alone.
    rig.sensor.takeSnapshot();
    rig.feed(100.1, {0, 0, 3}, 17);  // would be a huge knock if it were read
    auto s = rig.sensor.takeSnapshot();
    EXPECT_EQ(s.samples, 0);
    EXPECT_EQ(s.peak, 0);
    EXPECT_EQ(s.gravity, rest);
    EXPECT_TRUE(rig.delivered().empty());
}

TEST(MotionSensor, FirstReportSeedsGravityAndLaterOnesFollowSlowly) {
    Rig rig;
    auto before = rig.sensor.takeSnapshot();
    EXPECT_EQ(before.gravity, rest) << "initial estimate";
    EXPECT_EQ(before.samples, 0);

    // The first sample replaces the initial estimate outright; averaging it in would give x =
    // 0.005, not 0.5.
    rig.feed(100.0, {0.5, 0, -0.5});
    auto s = rig.sensor.takeSnapshot();
    EXPECT_EQ(s.samples, 1);
    EXPECT_EQ(s.peak, 0) << "the seeding sample deviates by nothing";
    EXPECT_NEAR(s.gravity.x, 0.5, 1e-9);

    rig.feed(100.01, {0.5, 0, 0.5});  // z jumps by 1 g
    s = rig.sensor.takeSnapshot();
    // The mean moves by 0.01 * (0.5 + 0.5) to -0.49, and the deviation is then 0.5 + 0.49 = 0.99.
    EXPECT_NEAR(s.gravity.z, -0.5 + 0.01, 1e-9) << "moving average with factor 0.01";
    EXPECT_NEAR(s.peak, 0.99, 1e-9) << "deviation from the freshly updated mean";
    EXPECT_EQ(rig.sensor.takeSnapshot().peak, 0) << "a snapshot resets peak and count";
}

TEST(MotionSensor, SpikeIsReportedOnceWithItsLargestDeviationAfterTheWindow) {
    Rig rig;
    rig.sensor.setThreshold(0.05);
    rig.feed(100.000, rest);
    rig.feed(100.010, {0, 0, -1.06});  // starts the window at 100.010
    rig.feed(100.020, {0, 0, -1.08});  // the largest
    rig.feed(100.030, {0, 0, -1.02});  // 100.030 < deadline 100.035: window still open
    EXPECT_TRUE(rig.delivered().empty());
    rig.feed(100.034, rest);
    EXPECT_TRUE(rig.delivered().empty()) << "still inside 25 ms";
    // A window is closed by a report, not by a timer, so a knock waits until the next sample
    // arrives. The extra 0.1 ms keeps the test away from rounding at the exact deadline.
    rig.feed(100.0351, rest);  // first sample at or after the deadline closes it
    ASSERT_EQ(rig.delivered().size(), 1u);
    // Slightly under 0.08, because the two spike samples have already pulled the mean to about
    // -1.0014.
    EXPECT_NEAR(rig.knocks[0], 0.08, 0.002);
    rig.feed(100.040, rest);
    rig.feed(100.050, rest);
    EXPECT_EQ(rig.delivered().size(), 1u);
}

TEST(MotionSensor, KnocksReachTheReceiverOnlyThroughTheMainThread) {
    Rig rig;
    rig.feed(100.000, rest);
    rig.feed(100.010, {0, 0, -1.2});
    // Closing the window queues the knock; it does not call the receiver.
    rig.feed(100.040, rest);
    EXPECT_TRUE(rig.knocks.empty()) << "nothing is called on the reader thread";
    EXPECT_EQ(rig.main.pendingCount(), 1u);
    rig.main.runPending();
    EXPECT_EQ(rig.knocks.size(), 1u);
}

TEST(MotionSensor, RefractoryTimeIsCountedFromTheStartOfTheLastKnock) {
    struct Case {
        double gap;
        size_t knocks;
    };
    // The gaps bracket 0.22 s. At 0.2201 only 0.19 s have passed since the first knock's window
    // closed, so counting from the report would swallow the second spike.
    for (const Case c : {Case{0.20, 1}, Case{0.2199, 1}, Case{0.2201, 2}, Case{0.25, 2}}) {
        Rig rig;
        rig.feed(100.0, rest);
        for (double start : {100.1, 100.1 + c.gap}) {
            rig.feed(start, {0, 0, -1.3});
            // Each spike needs this later sample to close its window before the next one begins.
            rig.feed(start + 0.03, rest);
        }
        rig.feed(100.6, rest);
        EXPECT_EQ(rig.delivered().size(), c.knocks) << "second spike " << c.gap << " s later";
    }
}

TEST(MotionSensor, ThresholdComparisonIsStrict) {
    // Measure the deviation the spike produces, then use exactly that as the threshold.
    Rig probe;
    probe.feed(100.0, rest);
    probe.sensor.takeSnapshot();
    probe.feed(100.01, {0, 0, -1.07});
    // About 0.0693, not 0.07, since the mean has moved by 0.0007. Measuring it also takes in the
    // rounding of the report encoding.
    const double d = probe.sensor.takeSnapshot().peak;

    // The same reports produce the same double again, so the first case tests true equality and
    // the second lies just below it.
    for (const auto& [threshold, expected] : {std::pair{d, 0u}, std::pair{d - 1e-9, 1u}}) {
        Rig rig;
        rig.sensor.setThreshold(threshold);
        EXPECT_EQ(rig.sensor.threshold(), threshold);
        rig.feed(100.0, rest);
        rig.feed(100.01, {0, 0, -1.07});
        rig.feed(100.05, rest);
        EXPECT_EQ(rig.delivered().size(), expected) << "threshold " << threshold;
    }
}

TEST(MotionSensor, CalibrationThresholdOfHundredGSilencesEverything) {
    Rig rig;
    rig.sensor.setThreshold(100);
    rig.feed(100.0, rest);
    // Swings between 3 g and -5 g every 50 ms, far above normal thresholds but well below 100.
    for (int i = 1; i < 40; ++i) rig.feed(100.0 + i * 0.05, {0, 0, (i % 2) ? 3.0 : -5.0});
    EXPECT_TRUE(rig.delivered().empty());
    EXPECT_GT(rig.sensor.takeSnapshot().peak, 3) << "the display peak still sees the motion";
}

// A generated trace: gravity, noise and spikes of different strength at known times.
TEST(MotionSensor, RecordedTraceYieldsExactlyTheExpectedKnocks) {
    test::TraceShape shape;
    shape.seconds = 3;
    shape.spikes = {
        {0.50, 0.20},  // knock
        {0.60, 0.30},  // within 0.22 s of the previous start: swallowed
        {1.00, 0.03},  // below the threshold: not a knock
        {1.40, 0.09},  // knock
        {1.70, 0.12},  // 0.30 s later: knock
        {2.50, 0.06},  // knock
    };
    const auto trace = test::makeTrace(shape);
    Rig rig;
    rig.sensor.setThreshold(0.05);
    std::vector<double> times;
    // Replaces the receiver set by Rig, to note the time as well. The clock still shows the sample
    // that closed the window only because the queue is run after each feed.
    rig.sensor.onKnock = [&](double g) {
        rig.knocks.push_back(g);
        times.push_back(rig.clock.now());
    };
    for (const auto& s : trace) {
        rig.feed(100 + s.t, s.g);
        rig.main.runPending();  // the main thread keeps up
    }
    const std::vector<double> expectedPeaks = {0.20, 0.09, 0.12, 0.06};
    const std::vector<double> expectedStarts = {0.50, 1.40, 1.70, 2.50};
    // Stops here on a wrong count, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(rig.knocks.size(), expectedPeaks.size());
    // The peak tolerance covers noise and the drifting mean. The time tolerance is just over one
    // sample interval of 2.5 ms, the longest wait for a sample after the deadline.
    for (size_t i = 0; i < expectedPeaks.size(); ++i) {
        EXPECT_NEAR(rig.knocks[i], expectedPeaks[i], 0.012) << "knock " << i;
        // Reported with the first sample at or after 25 ms from the start (400 Hz: 10 samples).
        EXPECT_NEAR(times[i] - 100, expectedStarts[i] + 0.025, 0.0026) << "knock " << i;
    }
}

TEST(MotionSensor, WithoutASensorItStaysUnavailableAndQuiet) {
    Rig rig;
    rig.sensor.start();
    EXPECT_FALSE(rig.sensor.lidAngle());
    auto s = rig.sensor.takeSnapshot();
    EXPECT_EQ(s.peak, 0);
    EXPECT_EQ(s.samples, 0);
    EXPECT_FALSE(rig.sensor.available());
}

namespace {

// Replays a trace through the reader thread, as a device would deliver it.
class FakeTraceDevices final : public MotionDevices {
  public:
    // Holds a reference to the devices object, which therefore has to outlive the sensor that runs
    // the source.
    struct Source final : AccelerometerSource {
        FakeTraceDevices& owner;
        explicit Source(FakeTraceDevices& o) : owner(o) {}
        // Runs on the sensor's reader thread, so the thread name recorded here is the one the
        // sensor chose.
        void run(AccelerometerSink& sink) override {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            owner.threadName = name;
            for (const auto& s : owner.trace) {
                owner.clock.set(100 + s.t);
                const auto r = test::encodeReport(s.g);
                sink.report(r.data(), r.size());
            }
            sink.report(nullptr, 0);  // nonsense a driver might hand over
            // Comes after the last report, so a waiter sees the complete stream and the thread
            // name. A promise can be fulfilled only once, which limits each devices object to one
            // run.
            owner.finished.set_value();
        }
        // Nothing to interrupt: run returns by itself at the end of the trace.
        void stop() override {}
    };
    struct Lid final : LidAngleSource {
        std::optional<int> angle() override { return 117; }
    };

    FakeTraceDevices(ManualClock& c, std::vector<test::AccelSample> t)
        : clock(c), trace(std::move(t)) {}
    std::unique_ptr<AccelerometerSource> openAccelerometer() override {
        return std::make_unique<Source>(*this);
    }
    std::unique_ptr<LidAngleSource> openLid() override { return std::make_unique<Lid>(); }

    ManualClock& clock;
    std::vector<test::AccelSample> trace;
    std::string threadName;
    std::promise<void> finished;
};

}  // namespace

TEST(MotionSensor, ReaderThreadDeliversTheDeviceStreamAndKnocksArriveOnTheMainThread) {
    test::TraceShape shape;
    shape.seconds = 1;
    shape.spikes = {{0.3, 0.15}, {0.7, 0.1}};
    // The reader thread sets its clock while the main thread is active, so the main queue gets a
    // clock of its own and the two threads share none.
    ManualClock readerClock{0};
    ManualClock mainClock{0};
    ManualQueue main{mainClock};
    FakeTraceDevices devices{readerClock, test::makeTrace(shape)};
    auto done = devices.finished.get_future();
    std::vector<double> knocks;
    {
        MotionSensor sensor{devices, main, readerClock};
        // Set before start, because reports may arrive as soon as the reader thread exists.
        sensor.onKnock = [&](double g) { knocks.push_back(g); };
        sensor.start();
        EXPECT_EQ(sensor.lidAngle(), 117) << "the lid sensor is opened on the calling thread";
        done.wait();
        EXPECT_TRUE(sensor.available());
        // One second at 400 Hz; the null report at the end is not counted.
        EXPECT_EQ(sensor.takeSnapshot().samples, 400);
        // Has to happen while the sensor is alive, since knocks still queued at its destruction
        // are dropped.
        main.runPending();
    }
    // Linux allows thread names of at most 15 characters, and this one uses all of them.
    EXPECT_EQ(devices.threadName, "varrelin.motion");
    ASSERT_EQ(knocks.size(), 2u);
    EXPECT_NEAR(knocks[0], 0.15, 0.012);
    EXPECT_NEAR(knocks[1], 0.10, 0.012);
}

TEST(MotionSensor, KnocksQueuedWhenTheSensorIsGoneAreDropped) {
    ManualClock clock{100};
    ManualQueue main{clock};
    NoMotionDevices none;
    int calls = 0;
    {
        MotionSensor sensor{none, main, clock};
        sensor.onKnock = [&](double) { ++calls; };
        // Seed, spike and a quiet sample 40 ms later: just enough to leave one knock waiting in
        // the queue.
        for (auto [t, z] : {std::pair{100.0, -1.0}, {100.01, -1.5}, {100.05, -1.0}}) {
            clock.set(t);
            const auto r = test::encodeReport({0, 0, z});
            sensor.handle(r.data(), r.size());
        }
        EXPECT_EQ(main.pendingCount(), 1u);
    }
    // The queued job outlives the sensor and has to notice that before it touches the sensor or
    // its callback.
    main.runPending();
    EXPECT_EQ(calls, 0);
}

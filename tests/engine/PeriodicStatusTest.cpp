/*
 * Drives the engine's slow periodic check against fake sensors and permissions. A test changes
 * what the lid, accessibility or camera fake reports, runs a tick, then compares the control state
 * with the lines logged. Repeated ticks show that a log line marks a change, not a reading. One
 * test goes through the main queue's timer instead of calling the check directly.
 */
#include <gtest/gtest.h>

#include "EngineDriver.h"

using namespace varrelin;
using namespace varrelin::test;

namespace {

// The nine values form an identity matrix; the stored lid angle is the one part that differs
// between callers.
CalibrationData calibratedAt(std::optional<int> lid) {
    CalibrationData c;
    c.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.points = 4;
    c.kind = "trackpad";
    c.lidAngle = lid;
    return c;
}

struct StatusDriver : EngineDriver {
    using EngineDriver::EngineDriver;
    int tilt() { return e().control().tiltChange; }
    std::vector<std::string> tiltLines() { return h.logged("screen tilt changed by"); }
    // Calls the check without waiting for its timer, then settles the harness so that work it
    // queued is done before the test looks.
    void tick() {
        EngineInternals::status(e()).slowTick();
        h.settle();
    }
};

}  // namespace

TEST(PeriodicStatus, TiltWatchCountsFromFourDegreesAndLogsTheRawDifference) {
    StatusDriver d;
    d.e().calibration().set(calibratedAt(110));
    // 113 - 110 = 3 degrees, below the threshold of four, so the shown tilt stays 0 and nothing is
    // logged.
    d.h.motionDevices.lid = 113;
    d.tick();
    EXPECT_EQ(d.tilt(), 0);
    EXPECT_TRUE(d.tiltLines().empty());

    d.h.motionDevices.lid = 114;
    d.tick();
    EXPECT_EQ(d.tilt(), 4);
    ASSERT_EQ(d.tiltLines().size(), 1u);
    EXPECT_EQ(d.tiltLines()[0], "screen tilt changed by 4\u00b0 since calibration");
    d.tick();
    EXPECT_EQ(d.tiltLines().size(), 1u) << "logged only when the shown value changes";

    // 112 - 110 = 2 is below the threshold, so the shown value falls from 4 to 0. That change is
    // logged, but with the raw difference of 2.
    d.h.motionDevices.lid = 112;
    d.tick();
    EXPECT_EQ(d.tilt(), 0);
    ASSERT_EQ(d.tiltLines().size(), 2u);
    EXPECT_EQ(d.tiltLines()[1], "screen tilt changed by 2\u00b0 since calibration");

    // 100 - 110 = -10: the threshold applies to the size of the difference, and the sign is kept.
    d.h.motionDevices.lid = 100;
    d.tick();
    EXPECT_EQ(d.tilt(), -10);
    EXPECT_EQ(d.tiltLines()[2], "screen tilt changed by -10\u00b0 since calibration");

    d.h.motionDevices.lid.reset();  // the sensor stops answering
    d.tick();
    EXPECT_EQ(d.tilt(), 0);
    EXPECT_EQ(d.tiltLines().size(), 3u) << "falling back to 0 is silent";
}

TEST(PeriodicStatus, NoTiltWithoutAStoredAngle) {
    // Covers both ways of having no reference angle: no calibration at all, and a calibration
    // stored without one.
    for (bool calibrated : {false, true}) {
        StatusDriver d;
        if (calibrated) d.e().calibration().set(calibratedAt(std::nullopt));
        d.h.motionDevices.lid = 150;
        d.tick();
        EXPECT_EQ(d.tilt(), 0);
        EXPECT_TRUE(d.tiltLines().empty());
    }
}

TEST(PeriodicStatus, RunsEveryOneAndAHalfSecondsFromBoot) {
    StatusDriver d;
    d.e().calibration().set(calibratedAt(110));
    d.h.motionDevices.lid = 120;
    d.h.mainQueue.runDueTimers();
    EXPECT_EQ(d.tilt(), 0) << "not at boot";
    d.h.clock.advance(1.5);
    d.h.mainQueue.runDueTimers();
    EXPECT_EQ(d.tilt(), 10);
}

TEST(PeriodicStatus, AccessibilityChangeIsPickedUpAndLoggedOnce) {
    StatusDriver d;
    ASSERT_TRUE(d.e().control().accessibility);
    d.h.accessibility.trusted = false;
    // The second tick sees the same answer as the first and must not log again.
    d.tick();
    d.tick();
    EXPECT_FALSE(d.e().control().accessibility);
    EXPECT_EQ(d.h.logged("accessibility changed \u2192 false").size(), 1u);
    d.h.accessibility.trusted = true;
    d.tick();
    EXPECT_TRUE(d.e().control().accessibility);
    EXPECT_EQ(d.h.logged("accessibility changed \u2192 true").size(), 1u);
}

TEST(PeriodicStatus, GrantedCameraStartsTheCameraWhenNeeded) {
    EngineHarness::Options o;
    o.camera = CameraAuthorization::denied;
    StatusDriver d(o);
    EXPECT_TRUE(d.h.logged("camera on").empty());
    d.tick();
    EXPECT_TRUE(d.h.logged("camera on").empty());
    // Access granted after boot is noticed by the next tick, which also starts the camera; while
    // it was denied, a tick started nothing.
    d.h.cameraAccess.current = CameraAuthorization::authorized;
    d.tick();
    EXPECT_EQ(d.e().control().cameraStatus, CameraAuthorization::authorized);
    EXPECT_EQ(d.h.logged("camera on").size(), 1u) << "touch control is on: the camera is needed";
}

TEST(PeriodicStatus, CalibrationReadsTheLidAngleFromTheMotionSensor) {
    StatusDriver d;
    // The callable may be unset, so it is checked before it is called.
    ASSERT_TRUE(d.e().lidAngle);
    d.h.motionDevices.lid = 117;
    EXPECT_EQ(d.e().lidAngle(), 117.0);
    d.h.motionDevices.lid.reset();
    EXPECT_FALSE(d.e().lidAngle());
}

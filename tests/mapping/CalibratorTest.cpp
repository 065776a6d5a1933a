/*
 * Drives a Calibrator through whole sessions on a hand-set clock and checks what it captures,
 * shows, logs, plays and stores. Synthetic hands go in through step; steady ones become captures,
 * and the last capture leads to a solve whose record goes to StoredCalibration and on to the
 * mapping. The main thread and the engine are manual queues, so work posted to them waits until a
 * test runs it, which makes the order of the handover visible. The second fixture skips the frames
 * and passes finished sessions straight to finishCalibration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CalibrationFrames.h"
#include "EngineFakes.h"
#include "common/Format.h"
#include "common/ManualQueue.h"
#include "mapping/Calibrator.h"
#include "mapping/Homography.h"
#include "settings/SettingsStore.h"

namespace varrelin {
namespace {

using test::kCalibAspect;
using test::pointingAt;

const char* const kPointHint = "Point with your index finger (other fingers curled)";
const char* const kEdgeHint =
    "Too close to the edge of the camera's view \u2014 bring your hand towards the middle";

// The calibration window opening and closing, in the test's one log of what happened in order.
class RecordingWindow final : public CalibrationWindow {
  public:
    // Keeps a reference to the fixture's event list, which the hooks also write to, so window
    // calls can be ordered against engine calls.
    explicit RecordingWindow(std::vector<std::string>& events) : events_(events) {}
    void open() override { events_.push_back("window open"); }
    void close() override { events_.push_back("window close"); }

  private:
    std::vector<std::string>& events_;
};

// Member order matters: the queues need the clock, stored needs the store, engine and mapping, and
// cal comes after all that it is given, so it is destroyed before them.
struct CalibratorTest : ::testing::Test {
    ManualClock clock{100};
    ManualQueue mainThread{clock};
    ManualQueue engine{clock};
    test::FakeDisplay display{{1920, 1080}};
    test::RecordingSounds sounds;
    std::vector<std::string> events;
    std::vector<std::string> logs;
    RecordingWindow window{events};
    MemorySettingsStore store;
    PointerMapping mapping{display};
    StoredCalibration stored{store, engine, mapping};
    // The hooks read this and lid at the time of the call, so a test can change them after SetUp.
    bool authorized = true;
    std::optional<int> lid = 112;
    bool calibActive = false;
    std::unique_ptr<Calibrator> cal;
    // Time of the previous frame, from which frame() works out dt; empty means the next frame
    // counts as the first.
    std::optional<double> lastT;

    void SetUp() override {
        Calibrator::Hooks hooks;
        hooks.enterOnEngine = [this] {
            // Entering has to happen on the engine queue, not merely before the window opens.
            EXPECT_TRUE(engine.isCurrent());
            calibActive = true;
            events.push_back("engine enter");
        };
        hooks.leaveOnEngine = [this] {
            calibActive = false;
            events.push_back("engine leave");
        };
        hooks.hideRing = [this] { events.push_back("ring hidden"); };
        hooks.previewsOn = [this] { events.push_back("previews on"); };
        hooks.cameraAuthorized = [this] { return authorized; };
        hooks.requestCamera = [this] { events.push_back("camera requested"); };
        hooks.lidAngle = [this] { return lid; };
        hooks.pinchSensitivity = [] { return 0.5; };
        hooks.wallDate = [] { return 788918400.0; };
        // Only the end of a session goes into the log. Noting each published update would bury the
        // order the tests compare.
        hooks.published = [this](const std::optional<CalibSession>& s) {
            if (!s) events.push_back("published none");
        };
        hooks.log = [this](const std::string& line) { logs.push_back(line); };
        cal = std::make_unique<Calibrator>(mainThread, engine, clock, display, sounds, window,
                                           stored, hooks);
    }

    // One processed frame, as the engine hands it over; then the main thread's timers run.
    void frame(double t, const std::optional<HandSample>& hand) {
        // The first frame counts as 1/30 s and longer gaps are cut to 0.2 s, so the half-second
        // pause the tests leave after a capture arrives as 0.2.
        const double dt = lastT ? std::min(t - *lastT, 0.2) : 1.0 / 30;
        lastT = t;
        clock.set(t);
        cal->step(hand, t, dt, kCalibAspect);
        // Timers run after the step, so one that is due at this frame's time sees the session as
        // the frame left it.
        mainThread.runDueTimers();
    }

    void feed(const std::vector<test::TimedHand>& frames) {
        for (const auto& f : frames) frame(f.t, f.hand);
    }

    // Holds the hand at aim until the target is captured; returns the capture time.
    double holdUntilCaptured(Point aim, double from, int chirality = 1) {
        // Remembers the target before feeding frames, because a capture shows itself by moving
        // index on. The loop also stops if the session closes, and gives up after 10 s so that a
        // hand that never captures fails the test instead of hanging it.
        const int index = cal->calib()->index;
        const HandSample h = pointingAt(aim, chirality);
        for (double t = from; t < from + 10; t += 1.0 / 30) {
            frame(t, h);
            if (!cal->calib() || cal->calib()->index != index) return t;
        }
        ADD_FAILURE() << "no capture within 10 s";
        return from + 10;
    }

    void runTimersUntil(double t) {
        // Moves in steps of 10 ms so that a timer fires close to its due time and not all at once
        // at the end. The 1e-9 keeps rounding in the running sum from dropping the last step.
        for (double now = clock.now(); now <= t + 1e-9; now += 0.01) {
            clock.set(now);
            mainThread.runDueTimers();
        }
        // Closing a session posts the engine's part to its queue, so without this calibActive
        // would still be true after the window has closed.
        engine.runPending();
    }
};

TEST_F(CalibratorTest, StartWithoutCameraPermissionOnlyAsks) {
    authorized = false;
    cal->startCalibration(CalibMode::aim);
    EXPECT_FALSE(cal->calib());
    // The wanted mode is remembered although no session opened.
    EXPECT_EQ(cal->lastCalibMode(), CalibMode::aim);
    EXPECT_EQ(events, (std::vector<std::string>{"camera requested"}));
    EXPECT_FALSE(calibActive);
    EXPECT_EQ(logs, std::vector<std::string>{"calibration not started (direct pointing): no camera "
                                             "allowed"});
}

// The log tells a session's start and how it ended: cancelled part way, or closed after a failed
// solve; a finished one closing says nothing more (its solve was logged).
TEST_F(CalibratorTest, StartAndCancelAreLogged) {
    cal->startCalibration(CalibMode::aim);
    holdUntilCaptured({0.4, 0.35}, 200);
    cal->cancelCalibration();
    cal->cancelCalibration();  // nothing open any more
    // The three lines are the start, the one capture and the first cancel; the second cancel adds
    // none.
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0], "calibration started: direct pointing, 5 points");
    EXPECT_EQ(logs[2], "calibration cancelled after 1 of 5 points");

    // Four corners held at one spot make no area.
    cal->startCalibration(CalibMode::trackpad);
    double t = 300;
    // The extra 0.5 s steps over the 0.45 s flash after a capture, during which frames are
    // ignored.
    for (int i = 0; i < 4; ++i) t = holdUntilCaptured({0.5, 0.4}, t) + 0.5;
    ASSERT_EQ(cal->calib()->phase.kind, Phase::Kind::failed);
    const std::string why = cal->calib()->phase.message;
    // Emptied so that the comparison below sees just what closing adds.
    logs.clear();
    cal->cancelCalibration();
    EXPECT_EQ(logs, std::vector<std::string>{"calibration closed after it failed: " + why});

    cal->startCalibration(CalibMode::trackpad);
    // aimsFor returns its own vector, so the loop does not depend on the session's target list
    // while captures change the session.
    for (const Point a : test::aimsFor(cal->calib()->targets)) t = holdUntilCaptured(a, t) + 0.5;
    ASSERT_EQ(cal->calib()->phase.kind, Phase::Kind::done);
    logs.clear();
    cal->cancelCalibration();
    EXPECT_TRUE(logs.empty()) << logs.front();
}

TEST_F(CalibratorTest, StartHandsOverBeforePublishingAndOpensTheWindow) {
    cal->startCalibration(CalibMode::aim);
    // The engine is told first and the window opens last. The engine queue is never run by hand
    // here, so its entry must have been waited for inside startCalibration.
    EXPECT_EQ(events, (std::vector<std::string>{"engine enter", "ring hidden", "previews on",
                                                "window open"}));
    ASSERT_TRUE(cal->calib());
    EXPECT_EQ(*cal->calib(), CalibSession::make(CalibMode::aim));
    EXPECT_TRUE(calibActive);
    // No mode: the last one.
    cal->startCalibration();
    // Starting while a session is open replaces it; the loop over hint cases relies on that as
    // well.
    EXPECT_EQ(cal->calib()->mode, CalibMode::aim);
    cal->startCalibration(CalibMode::trackpad);
    cal->startCalibration(std::nullopt);
    EXPECT_EQ(cal->calib()->mode, CalibMode::trackpad);
}

TEST_F(CalibratorTest, SteadyHandAt30FpsCapturesAfterAbout1_35s) {
    cal->startCalibration(CalibMode::trackpad);
    const Point aim{0.4, 0.35};
    const double t0 = 200;
    const double tc = holdUntilCaptured(aim, t0);
    // The tolerance is a little over one frame (1/30 s is about 0.033), since a capture can only
    // fall on a frame.
    EXPECT_NEAR(tc - t0, 1.35, 0.04);
    const CalibSession& s = *cal->calib();
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.phase, Phase::flash());
    // The flash is timed from the capturing frame. Its end, 0.45 s later, is bracketed below by
    // frames at 0.2 s and 0.46 s.
    EXPECT_DOUBLE_EQ(s.flashUntil, tc + 0.45);
    EXPECT_EQ(s.progress, 0);
    ASSERT_EQ(s.captured.size(), 1u);
    EXPECT_NEAR(s.captured[0].x, aim.x, 1e-9);
    EXPECT_NEAR(s.captured[0].y, aim.y, 1e-9);
    const auto f = PoseAnalyzer::features(pointingAt(aim), kCalibAspect);
    ASSERT_EQ(s.dirs.size(), 1u);
    EXPECT_NEAR(s.dirs[0].x, f->indexDir.x, 1e-9);
    ASSERT_EQ(s.palms.size(), 1u);
    EXPECT_NEAR(s.palms[0], f->palm, 1e-9);
    // A capture has to empty the buffers, or readings from this target would leak into the next
    // one.
    EXPECT_TRUE(cal->calibBuffer().empty());
    EXPECT_TRUE(cal->calibPalms().empty());
    EXPECT_EQ(sounds.played, (std::vector<NamedSound>{NamedSound::tink}));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "calibration started: air trackpad, 4 points");
    EXPECT_EQ(logs[1], format("calib capture 0 tip=%.4f,%.4f dir=%.3f,%.3f target=0.05,0.07",
                              s.captured[0].x, s.captured[0].y, s.dirs[0].x, s.dirs[0].y));

    // Frames during the flash are ignored; afterwards collecting resumes.
    frame(tc + 0.2, pointingAt({0.6, 0.35}));
    EXPECT_EQ(cal->calib()->phase, Phase::flash());
    EXPECT_TRUE(cal->calibBuffer().empty());
    frame(tc + 0.46, pointingAt({0.6, 0.35}));
    EXPECT_EQ(cal->calib()->phase, Phase::collecting());
    EXPECT_EQ(cal->calibBuffer().size(), 1u);
}

TEST_F(CalibratorTest, TremblingHandNeverCaptures) {
    cal->startCalibration(CalibMode::aim);
    // Every third sample is 0.03 image heights off: more than 20 % of the buffer trembles.
    const HandSample still = pointingAt({0.5, 0.4});
    const HandSample off = pointingAt({0.5, 0.43});
    double maxProgress = 0;
    // Ten seconds of frames, the same span holdUntilCaptured allows. A third of them are off, so
    // the share stays above the 20 % limit however the buffer slides.
    for (int i = 0; i < 300; ++i) {
        frame(300 + i / 30.0, i % 3 == 2 ? off : still);
        maxProgress = std::max(maxProgress, cal->calib()->progress);
    }
    EXPECT_EQ(cal->calib()->index, 0);
    // The highest value is tracked because progress could rise and fall again between frames. The
    // hand is still visible and gets no hint, as its pose is right.
    EXPECT_EQ(maxProgress, 0);
    EXPECT_EQ(cal->calib()->hint, "");
    EXPECT_TRUE(cal->calib()->handVisible);
}

TEST_F(CalibratorTest, HintsAndDecay) {
    struct Case {
        const char* name;
        CalibMode mode;
        std::optional<HandSample> hand;
        const char* hint;
        bool visible;
        bool buffered;
    };
    const Point edge{0.95 + 0.02, 0.5};  // aim point beside a fingertip beyond x = 0.94
    const HandSample atEdge = pointingAt(edge);
    // Guards the fixture: the edge rule looks at the fingertip and not at the aim point, so the
    // built hand must really have its tip past 0.94.
    ASSERT_GT(atEdge.p(JointName::indexTip)->x, 0.94);
    const Case cases[] = {
        {"no hand", CalibMode::trackpad, std::nullopt, "", false, false},
        {"open palm", CalibMode::trackpad, pointingAt({0.5, 0.4}, 1, "openPalm"), kPointHint, true,
         false},
        {"pinch", CalibMode::aim, pointingAt({0.5, 0.4}, 1, "pinch"), kPointHint, true, false},
        {"fingertip at the edge, air trackpad", CalibMode::trackpad, atEdge, kEdgeHint, true,
         false},
        {"fingertip at the edge, direct pointing", CalibMode::aim, atEdge, "", true, true},
        {"pointing", CalibMode::trackpad, pointingAt({0.5, 0.4}), "", true, true},
    };
    for (const Case& c : cases) {
        cal->startCalibration(c.mode);
        // Build up some progress, then the frame under test.
        const HandSample steady = pointingAt({0.5, 0.4});
        double t = 400;
        // 25 frames are about 0.83 s, enough for progress to rise but too short for a capture at
        // about 1.35 s.
        for (int i = 0; i < 25; ++i, t += 1.0 / 30) frame(t, steady);
        const double before = cal->calib()->progress;
        ASSERT_GT(before, 0.3) << c.name;
        frame(t, c.hand);
        const CalibSession& s = *cal->calib();
        EXPECT_EQ(s.hint, c.hint) << c.name;
        EXPECT_EQ(s.handVisible, c.visible) << c.name;
        EXPECT_EQ(cal->calibBuffer().empty(), !c.buffered) << c.name;
        if (!c.buffered) {
            // One rejected frame takes off twice its dt, 2/30 or about 0.067, instead of clearing
            // the progress. The earlier check for more than 0.3 keeps this away from zero.
            EXPECT_NEAR(s.progress, before - 2.0 / 30, 1e-9) << c.name;
        }
        // The next case starts again at t = 400. With the old time kept, its first dt would be
        // negative.
        lastT.reset();
    }
}

TEST_F(CalibratorTest, SpaceCapturesOnlyWithABufferAndWhileCollecting) {
    cal->startCalibration(CalibMode::aim);
    clock.set(500);
    // With an empty buffer there is nothing to take a median of, so neither the index nor the
    // sound may change.
    cal->captureCalibrationPoint();  // nothing seen yet
    EXPECT_EQ(cal->calib()->index, 0);
    EXPECT_TRUE(sounds.played.empty());

    frame(500, pointingAt({0.45, 0.4}));
    frame(500 + 1.0 / 30, pointingAt({0.47, 0.4}));
    frame(500 + 2.0 / 30, pointingAt({0.46, 0.4}));
    frame(500 + 3.0 / 30, pointingAt({0.48, 0.4}));
    clock.set(500.15);
    cal->captureCalibrationPoint();
    const CalibSession& s = *cal->calib();
    EXPECT_EQ(s.index, 1);
    // Sorted, the x values are 0.45, 0.46, 0.47 and 0.48. The element at 4 / 2 = 2 is 0.47, where
    // averaging the middle two would give 0.465.
    EXPECT_NEAR(s.captured[0].x, 0.47, 1e-9);  // upper median of four
    EXPECT_EQ(s.phase, Phase::flash());
    // A manual capture is timed by the clock at 500.15, not by the last frame at 500.1.
    EXPECT_DOUBLE_EQ(s.flashUntil, 500.15 + 0.45);
    EXPECT_EQ(sounds.played, (std::vector<NamedSound>{NamedSound::tink}));

    cal->captureCalibrationPoint();  // during the flash
    EXPECT_EQ(cal->calib()->index, 1);

    cal->cancelCalibration();
    cal->captureCalibrationPoint();  // no session
    EXPECT_FALSE(cal->calib());
}

TEST_F(CalibratorTest, RecentReadingsAreBoundedAndZeroSidesDropped) {
    cal->startCalibration(CalibMode::aim);
    size_t most = 0;
    std::vector<int> fed;
    for (int i = 0; cal->calib()->index == 0 && i < 300; ++i) {
        // Every fourth reading has side 0 and the others -1, so any stretch of 30 frames holds
        // both kinds.
        fed.push_back(i % 4 == 0 ? 0 : -1);
        frame(600 + i / 30.0, pointingAt({0.5, 0.4}, fed.back()));
        most = std::max(most, std::max(cal->calibPalms().size(), cal->calibChirality().size()));
    }
    // The count below steps back 30 from the end of fed, which needs at least that many entries.
    ASSERT_GT(fed.size(), 30u);
    EXPECT_EQ(most, 30u);
    // The capture keeps the non-zero readings among the last 30.
    const auto nonZero = std::count(fed.end() - 30, fed.end(), -1);
    const auto& ch = cal->calib()->chiralities;
    // The buffer is cut to 30 readings first and the zeros are dropped afterwards, so the session
    // ends up with fewer than 30.
    EXPECT_EQ(static_cast<long>(ch.size()), nonZero);
    EXPECT_LT(ch.size(), 30u);
    EXPECT_TRUE(std::all_of(ch.begin(), ch.end(), [](int c) { return c == -1; }));
}

TEST_F(CalibratorTest, CompleteAirTrackpadRunStoresTheRecordAndClosesAfter2s) {
    cal->startCalibration(CalibMode::trackpad);
    const std::vector<Point> aims = test::aimsFor(cal->calib()->targets);
    double t = 700;
    for (const Point a : aims) t = holdUntilCaptured(a, t) + 0.5;
    const CalibSession& s = *cal->calib();
    // Four points fix the homography exactly, so the reported error is 0.
    EXPECT_EQ(s.phase, Phase::done(0));
    EXPECT_EQ(s.index, 4);
    EXPECT_EQ(sounds.played.back(), NamedSound::glass);
    // One sound for each of the four captures and a last one for the finished solve.
    EXPECT_EQ(sounds.played.size(), 5u);

    ASSERT_TRUE(stored.calibration());
    const CalibrationData& r = *stored.calibration();
    const auto expected = Homography::solve(aims, s.mapTargets);
    ASSERT_TRUE(expected);
    ASSERT_EQ(r.h.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.h[i], (*expected)[i], 1e-6) << i;
    EXPECT_EQ(r.errorPx, 0);
    EXPECT_EQ(r.date, 788918400.0);
    EXPECT_EQ(r.points, 4);
    EXPECT_EQ(r.model, PointerModel::homography);
    EXPECT_FALSE(r.q);
    EXPECT_EQ(r.chirality, 1);
    const auto f = PoseAnalyzer::features(pointingAt(aims[0]), kCalibAspect);
    ASSERT_TRUE(r.palm);
    EXPECT_NEAR(*r.palm, f->palm, 1e-9);
    ASSERT_TRUE(r.zone);
    // Targets run from 0.05 to 0.95 and aimsFor maps x to 0.3 + 0.4x, so the zone starts at 0.3 +
    // 0.02 = 0.32 and is 0.4 * 0.9 = 0.36 wide.
    EXPECT_NEAR((*r.zone)[0], 0.32, 1e-9);
    EXPECT_NEAR((*r.zone)[2], 0.36, 1e-9);
    ASSERT_TRUE(r.samples);
    ASSERT_EQ(r.samples->size(), 4u);
    // A sample row holds the aim point, the finger direction and the target, two numbers each. Row
    // 2 is the bottom right corner, where both target numbers are 1.02.
    EXPECT_NEAR((*r.samples)[2][0], aims[2].x, 1e-9);
    EXPECT_NEAR((*r.samples)[2][2], f->indexDir.x, 1e-9);
    EXPECT_EQ((*r.samples)[2][4], 1.02);
    EXPECT_EQ((*r.samples)[2][5], 1.02);
    EXPECT_EQ(r.anchor, "aim");
    EXPECT_EQ(r.kind, "trackpad");
    EXPECT_EQ(r.lidAngle, 112);
    EXPECT_TRUE(store.contains("calibration"));
    // The record is in the store at once, but the mapping belongs to the engine and gets it only
    // when that queue runs.
    engine.runPending();
    EXPECT_EQ(mapping.mapping, stored.calibration());
    // The captured corners map just beyond the screen's corners.
    const Point c0 = mapping.normalized({aims[0], {0, 0}});
    EXPECT_NEAR(c0.x, -0.02, 1e-6);
    // The gain is 1920 / (0.36 * 960) = 1920 / 345.6, about 5.56, and prints as 5.6x.
    EXPECT_EQ(logs.back(), format("calibration: air trackpad zone=0.32,%.2f 0.36x%.2f gain=%.1fx "
                                  "chirality=1 palm=%.3f",
                                  (*r.zone)[1], (*r.zone)[3], 1920 / (0.36 * 960), *r.palm));

    // Closes itself 2.0 s after the last capture.
    const double done = *lastT;  // the frame of the last capture
    runTimersUntil(done + 1.95);
    EXPECT_TRUE(cal->calib());
    runTimersUntil(done + 2.05);
    EXPECT_FALSE(cal->calib());
    EXPECT_EQ(events.back(), "engine leave");
    EXPECT_FALSE(calibActive);
}

TEST_F(CalibratorTest, CompleteDirectRunStoresTheFivePointFit) {
    cal->startCalibration(CalibMode::aim);
    const std::vector<Point> aims = test::aimsFor(cal->calib()->targets);
    double t = 800;
    for (const Point a : aims) t = holdUntilCaptured(a, t) + 0.5;
    const CalibSession& s = *cal->calib();
    ASSERT_EQ(s.phase.kind, Phase::Kind::done);
    EXPECT_LT(s.phase.error, 1e-6);
    EXPECT_EQ(s.advice, "");
    const CalibrationData& r = *stored.calibration();
    // All five pairs go into the expected solve, so the stored matrix must be the fit that
    // includes the centre and not the one through the corners alone.
    const auto h5 = Homography::solve(aims, s.mapTargets);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.h[i], (*h5)[i], 1e-6) << i;
    EXPECT_EQ(r.points, 5);
    EXPECT_EQ(r.kind, "direct");
    EXPECT_EQ(r.anchor, "aim");
    EXPECT_EQ(r.samples->size(), 5u);
    EXPECT_EQ(r.errorPx, s.phase.error);
    EXPECT_EQ(logs.back(),
              format("calibration: direct centre-check=\u00b1%.0fpx lowest=%.2f chirality=1",
                     s.phase.error, aims[2].y));
    const double last = clock.now();
    // A direct session stays open for about 2.2 s, slightly longer than the air trackpad's 2.0 s.
    runTimersUntil(last + 2.15);
    EXPECT_TRUE(cal->calib());
    runTimersUntil(last + 2.25);
    EXPECT_FALSE(cal->calib());
}

// Builds finished sessions by hand, so the limits of the solve can be tested with exact numbers
// that would be hard to reach through held frames.
struct Solving : CalibratorTest {
    // A finished session with the given captures (aim points); each capture got a palm reading.
    CalibSession session(CalibMode mode, const std::vector<Point>& captured,
                         std::vector<double> palms = {0.2}) {
        CalibSession s = CalibSession::make(mode);
        s.captured = captured;
        s.dirs = std::vector<Point>(captured.size(), Point{0, -1.2});
        s.palms = palms;
        s.chiralities = {1, 1, 1, 1, 1};
        s.index = static_cast<int>(captured.size());
        return s;
    }
    std::vector<Point> corners(double x0, double y0, double w, double h) {
        // Goes round from the top left by way of the top right, in the order of the targets.
        // Another order would cross the shape over and fail for the wrong reason.
        return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
    }
    // Direct-pointing captures: the targets seen through an affine camera view, with the centre
    // capture moved so that the corner fit puts it dx screen widths right of the centre.
    std::vector<Point> direct(double dx, double bottomY = -1) {
        std::vector<Point> c;
        for (Point p : CalibSession::make(CalibMode::aim).targets)
            c.push_back({0.3 + 0.4 * p.x, 0.2 + 0.4 * p.y});
        // One screen width covers 0.4 of the camera image, so a shift of dx screens is 0.4 * dx
        // here: 316.4 / 1512 is about 0.209 screens, or 0.084 in the image.
        c[4].x += 0.4 * dx;
        if (bottomY > 0) c[2].y = c[3].y = bottomY;
        return c;
    }
};

TEST_F(Solving, FailureMessages) {
    // The limit of 302.4 is 0.2 * 1512. The failing case sits above it at 316.4, which the message
    // rounds to 316, and the next test passes at 301.4.
    display.size = {1512, 982};  // the centre may be 302.4 points off
    struct Case {
        const char* name;
        CalibSession s;
        std::string message;
    };
    const Case cases[] = {
        {"area 0.10 wide", session(CalibMode::trackpad, corners(0.4, 0.3, 0.1, 0.2)),
         "That area is too small to control the whole screen precisely. Spread the corners a "
         "little wider."},
        {"area 0.07 high", session(CalibMode::trackpad, corners(0.3, 0.3, 0.3, 0.07)),
         "That area is too small to control the whole screen precisely. Spread the corners a "
         "little wider."},
        {"three corners on a line",
         session(CalibMode::trackpad, {{0.3, 0.3}, {0.5, 0.3}, {0.7, 0.3}, {0.5, 0.6}}),
         "Those corners didn't form a usable area. Try again, moving your hand to each corner."},
        {"direct corners on a line",
         session(CalibMode::aim, {{0.3, 0.3}, {0.5, 0.3}, {0.7, 0.3}, {0.5, 0.6}, {0.5, 0.4}}),
         "Those points didn't form a usable shape. Try again, pointing at each one."},
        {"centre off by 316 points", session(CalibMode::aim, direct(316.4 / 1512)),
         "The centre didn't line up with the corners (off by 316 px). Keep your hand at the same "
         "distance and try again."},
    };
    for (const Case& c : cases) {
        // finishCalibration writes its outcome into the session it is given, so each const case is
        // copied first.
        CalibSession s = c.s;
        cal->finishCalibration(s);
        EXPECT_EQ(s.phase, Phase::failed(c.message)) << c.name << ": " << s.phase.message;
    }
    // A failed solve stores nothing, plays nothing and logs nothing.
    EXPECT_FALSE(stored.calibration());
    EXPECT_FALSE(store.contains("calibration"));
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_TRUE(logs.empty());
}

TEST_F(Solving, AcceptedJustInsideTheLimits) {
    display.size = {1512, 982};
    // Just over the 0.10 width and 0.07 height that the failure table refuses.
    CalibSession wide = session(CalibMode::trackpad, corners(0.4, 0.3, 0.101, 0.071));
    cal->finishCalibration(wide);
    EXPECT_EQ(wide.phase, Phase::done(0));

    CalibSession centre = session(CalibMode::aim, direct(301.4 / 1512));
    cal->finishCalibration(centre);
    ASSERT_EQ(centre.phase.kind, Phase::Kind::done);
    EXPECT_NEAR(centre.phase.error, 301.4, 1e-6);
    // A large but accepted error is kept in the record and not rounded.
    EXPECT_EQ(stored.calibration()->errorPx, centre.phase.error);
}

TEST_F(CalibratorTest, LowBottomCaptureAddsAdviceAndStaysLonger) {
    cal->startCalibration(CalibMode::aim);
    std::vector<Point> aims = test::aimsFor(cal->calib()->targets);
    aims[2].y = aims[3].y = 0.87;  // direct pointing has no edge test
    double t = 1000;
    for (const Point a : aims) t = holdUntilCaptured(a, t) + 0.5;
    const CalibSession s = *cal->calib();
    ASSERT_EQ(s.phase.kind, Phase::Kind::done);
    EXPECT_EQ(s.advice,
              "Your hand was at the very bottom of the camera's view for the bottom corners, so "
              "the lower screen will be less accurate. Tilting the screen slightly forward and "
              "redoing this helps.");
    EXPECT_TRUE(stored.calibration());
    EXPECT_NE(logs.back().find("lowest=0.87"), std::string::npos);
    const double last = *lastT;
    // With advice to read, the window stays for 6 s instead of 2.2 s, bracketed here by 5.9 and
    // 6.05.
    runTimersUntil(last + 5.9);
    EXPECT_TRUE(cal->calib());
    runTimersUntil(last + 6.05);
    EXPECT_FALSE(cal->calib());
}

TEST_F(Solving, NoPalmReadingsStoreNoPalm) {
    CalibSession s = session(CalibMode::trackpad, corners(0.3, 0.3, 0.3, 0.2), {});
    lid.reset();
    cal->finishCalibration(s);
    ASSERT_EQ(s.phase, Phase::done(0));
    EXPECT_FALSE(stored.calibration()->palm);
    EXPECT_FALSE(stored.calibration()->lidAngle);
    // The log prints a missing palm as 0.000, while the record and its JSON leave it out, so the
    // logged zero is no reading.
    EXPECT_NE(logs.back().find("palm=0.000"), std::string::npos);
    EXPECT_EQ(encodeCalibration(*stored.calibration())->find("palm"), std::string::npos);
}

TEST_F(CalibratorTest, CancelAndReset) {
    cal->startCalibration(CalibMode::aim);
    events.clear();
    cal->cancelCalibration();
    EXPECT_FALSE(cal->calib());
    // The engine's leave event is missing because its queue has not run yet; the session is gone
    // before the engine hears of it.
    EXPECT_EQ(events, (std::vector<std::string>{"published none", "window close"}));
    EXPECT_TRUE(calibActive);  // cleared asynchronously on the engine queue
    engine.runPending();
    EXPECT_FALSE(calibActive);
    // Frames already on their way are ignored.
    frame(900, pointingAt({0.5, 0.4}));
    EXPECT_FALSE(cal->calib());

    CalibrationData d;
    d.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Puts a calibration in place first, so the reset has something to remove from memory, from
    // the store and from the mapping.
    stored.set(d);
    engine.runPending();
    ASSERT_TRUE(mapping.mapping);
    cal->resetCalibration();
    EXPECT_FALSE(stored.calibration());
    EXPECT_FALSE(store.contains("calibration"));
    // As with storing, the mapping follows only when the engine queue runs.
    engine.runPending();
    EXPECT_FALSE(mapping.mapping);
}

TEST_F(Solving, AutoCloseOnlyWhileStillDone) {
    clock.set(1100);
    cal->startCalibration(CalibMode::trackpad);
    // The user cancels before the automatic close: nothing more happens.
    CalibSession s = session(CalibMode::trackpad, corners(0.3, 0.3, 0.3, 0.2));
    cal->finishCalibration(s);
    cal->cancelCalibration();
    // Opens a new session before the old one's closing time, so a close meant for the first would
    // be seen shutting the second.
    cal->startCalibration(CalibMode::trackpad);
    events.clear();
    // Goes 3 s past the finish at 1100, well beyond the 2 s after which an air trackpad session
    // closes itself.
    runTimersUntil(1103);
    EXPECT_TRUE(cal->calib());
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace varrelin

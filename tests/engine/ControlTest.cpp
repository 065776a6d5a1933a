#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "EngineDriver.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

void startDrag(EngineDriver& d) {
    d.frames("point", 6);
    d.frames("pinch", 2);
    Point w{0.5, 0.8};
    for (int i = 0; i < 10; ++i) {
        w = w + Point{0.006, 0.004};
        d.frames("pinch", 1, w);
    }
    ASSERT_EQ(d.state(), GestureState::dragging);
    ASSERT_TRUE(d.e().press().buttonDown());
}

TEST(Control, SwitchingOffMidDragReleasesAtTheCursor) {
    EngineDriver d;
    startDrag(d);
    const Point cursor = d.e().gesture().cursor();
    d.h.setControl(false);
    const auto ups = d.h.desktop.ofKind(K::up);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].p, cursor);
    EXPECT_EQ(ups[0].clicks, 1);
    EXPECT_EQ(d.state(), GestureState::hover);
    EXPECT_FALSE(d.e().glide().active());
    const size_t events = d.h.desktop.events.size();
    d.frames("pinch", 5, {0.6, 0.9});
    EXPECT_EQ(d.h.desktop.events.size(), events);
}

// Control switched on while the pointing hand holds still: the glide already stands at the
// cursor, yet the pointer and the ring must come to it at once, and a pinch then presses where
// the pointer was shown.
TEST(Control, TurningOnWhileTheHandHoldsStillShowsThePointerAtTheCursor) {
    EngineHarness::Options o;
    o.control = false;
    EngineDriver d(o);
    const Point held{0.62, 0.74};
    d.frames("point", 30, held);
    ASSERT_EQ(d.state(), GestureState::hover);
    ASSERT_TRUE(d.h.desktop.events.empty());
    const Point cursor = d.e().gesture().cursor();
    d.h.setControl(true);
    d.h.overlay.updates.clear();
    d.frames("point", 3, held);
    const auto moves = d.h.desktop.ofKind(K::move);
    ASSERT_FALSE(moves.empty());
    EXPECT_LT(hypot(moves.back().p - cursor), 0.5);
    ASSERT_FALSE(d.h.overlay.updates.empty());
    EXPECT_TRUE(d.h.overlay.updates.back().visible);
    EXPECT_LT(hypot(d.h.overlay.updates.back().p - cursor), 0.5);

    d.frames("pinch", 3, held);
    const auto downs = d.h.desktop.ofKind(K::down);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_LT(hypot(downs[0].p - moves.back().p), 40);
}

// While control was off the hand pointed somewhere else and then rested, pinched or held two
// fingers up, so the engine's cursor moved on where no pointer was shown. Once control is on, no
// press may land there: the hand takes control afresh by pointing, which shows the pointer first.
TEST(Control, TurningOnWhileTheHandIsNotPointingPressesOnlyWhereThePointerWasShown) {
    const std::vector<std::string> poses = {"fist", "pinch", "twoFinger", "openPalm"};
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose);
        EngineDriver d;
        const Point a{0.35, 0.7}, b{0.65, 0.85};
        d.frames("point", 20, a);
        ASSERT_FALSE(d.h.desktop.ofKind(K::move).empty());
        d.h.setControl(false);
        for (int i = 1; i <= 20; ++i) d.frames("point", 1, a + (b - a) * (i / 20.0));
        d.frames(pose, 6, b);
        d.h.setControl(true);
        d.frames(pose, 6, b);
        d.frames("pinch", 4, b);
        d.frames("point", 6, b);
        d.frames("pinch", 4, b);
        d.frames("point", 6, b);
        const auto& ev = d.h.desktop.events;
        ASSERT_GT(d.h.desktop.count(K::down), 0u) << "the last pinch must click";
        EXPECT_LE(farthestPressFromShown(ev), 40);
    }
}

// The click lock looks back up to 0.45 s for where the pointer was when the fingers were
// furthest apart. Here, with control off, the hand pointed with its thumb open, moved on with the
// thumb nearer and was switched on: no press may land on a position from before the switch,
// which was never shown.
TEST(Control, TurningOnForgetsWhereThePointerWasBeforeThePress) {
    EngineHarness::Options o;
    o.control = false;
    EngineDriver d(o);
    const Point a{0.4, 0.8}, b{0.55, 0.8};
    const auto nearer = [&](Point w) {
        d.one(HandBuilder::pose("point").at(w).thumbToIndex(0.14).build());
    };
    d.frames("point", 10, a);
    for (int i = 1; i <= 6; ++i) nearer(a + (b - a) * (i / 6.0));
    for (int i = 0; i < 3; ++i) nearer(b);
    d.h.setControl(true);
    d.frames("pinch", 2, b);
    d.frames("point", 4, b);
    ASSERT_EQ(d.h.desktop.count(K::down), 1u);
    EXPECT_LE(farthestPressFromShown(d.h.desktop.events), 1.0);
}

// A frame already waiting on the engine queue when control comes on was handled before the
// switch's clean-up (which drops a hand that was not pointing): the switch and its clean-up must
// take effect together, so that frame posts nothing and neither does anything after it until the
// hand points.
TEST(Control, AFrameQueuedAtTheSwitchRunsAsControlWas) {
    struct Case {
        const char* what;
        bool rightClickHold;
        std::vector<std::pair<HandSample, int>> before;  // frames with control off
        HandSample queued;
    };
    const HandSample point = EngineDriver::hand("point"), pinch = EngineDriver::hand("pinch");
    const HandSample raised = HandBuilder::pose("twoFinger").lift(0.08).build();
    const Case cases[] = {
        {"scrolling with the fingers raised",
         false,
         {{point, 6}, {HandBuilder::pose("twoFinger").build(), 3}, {raised, 6}},
         raised},
        {"opening a pinch whose press waited for the right-click hold",
         true,
         {{point, 6}, {pinch, 4}, {point, 1}},
         point},
        {"holding a pinch past the right-click time", true, {{point, 6}, {pinch, 38}}, pinch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness::Options o;
        o.control = false;
        EngineDriver d(o);
        if (c.rightClickHold) d.h.set("rightClickHold", "true");
        for (const auto& [hand, n] : c.before) {
            for (int i = 0; i < n; ++i) d.one(hand);
        }
        d.t += d.dt;
        d.h.advanceTo(d.t);
        d.h.tracker.onFrame({c.queued}, std::nullopt, Size{960, 540});
        d.e().setControlEnabled(true);
        d.h.settle();
        d.one(c.queued);
        std::string posted;
        for (const auto& e : d.h.desktop.events) {
            if (e.kind != K::move) posted += std::string(postedKindName(e.kind)) + " ";
        }
        EXPECT_EQ(posted, "") << "only the pointer moves";
    }
}

// A calibration that was left again hands the frames back to a machine that still counts the
// hand as pointing, so a pinching hand takes control at once. Control switched off and on before
// the glide's first tick must still show the pointer before the pinch presses there.
TEST(Control, SwitchedOffAndOnBeforeTheFirstTickStillShowsThePointerBeforeAPress) {
    EngineDriver d;
    ASSERT_TRUE(d.e().canCalibrate());
    d.frames("point", 20, {0.3, 0.7});
    d.e().startCalibration(CalibMode::aim);
    d.h.settle();
    d.frames("point", 10, {0.7, 0.85});
    d.e().cancelCalibration();
    d.h.settle();
    d.frames("pinch", 1, {0.7, 0.85});
    ASSERT_EQ(d.state(), GestureState::hover);
    d.h.setControl(false);
    d.h.setControl(true);
    d.frames("pinch", 4, {0.7, 0.85});
    d.frames("point", 4, {0.7, 0.85});
    ASSERT_EQ(d.h.desktop.count(K::down), 1u);
    EXPECT_LE(farthestPressFromShown(d.h.desktop.events), 40);
}

// A hand that curls into a fist on its way to a pinch closes its thumb and index finger before
// either shape is certain, so the pinch approach would start on the fist and make the pointer
// follow knuckles that then move (here the hand comes a little closer to the camera as it
// pinches), while the click lock brings the press back to where the hand pointed: the press would
// land far from the pointer on the screen. Until the new shape is certain the pointer stays.
TEST(Control, AHandCurlingIntoAPinchPressesWhereThePointerStands) {
    for (int fistFrames = 1; fistFrames <= 3; ++fistFrames) {
        SCOPED_TRACE(testing::Message() << fistFrames << " fist frames");
        EngineHarness::Options o;
        o.screen = {3840, 2160};
        EngineDriver d(o);
        const auto frames = [&](const char* pose, int n, Point w, double scale) {
            for (int i = 0; i < n; ++i) d.one(HandBuilder::pose(pose).at(w).scale(scale).build());
        };
        // The hand points while it moves, so the pointer follows it when it curls.
        Point w{0.35, 0.75};
        for (int i = 0; i < 20; ++i) frames("point", 1, w = w + Point{0.006, 0}, 1.0);
        const Point pointed = d.e().gesture().cursor();
        const size_t shownBefore = d.h.desktop.events.size();
        frames("fist", fistFrames, w, 1.0);
        frames("pinch", 4, w, 1.15);
        frames("point", 4, w, 1.15);
        ASSERT_EQ(d.h.desktop.count(K::down), 1u);
        EXPECT_LE(farthestPressFromShown(d.h.desktop.events), 40);
        const auto& ev = d.h.desktop.events;
        for (size_t i = shownBefore; i < ev.size() && ev[i].kind != K::up; ++i)
            EXPECT_LT(hypot(ev[i].p - pointed), 40) << postedKindName(ev[i].kind) << " " << i;
    }
}

TEST(Control, ShutdownReleasesAHeldButton) {
    EngineDriver d;
    startDrag(d);
    const Point cursor = d.e().gesture().cursor();
    d.e().shutdown();
    const auto ups = d.h.desktop.ofKind(K::up);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].p, cursor);
    EXPECT_EQ(ups[0].clicks, 1);
    EXPECT_FALSE(d.e().press().buttonDown());
    d.e().shutdown();  // nothing more to release
    EXPECT_EQ(d.h.desktop.count(K::up), 1u);
}

TEST(Control, CameraRunsWhenNeeded) {
    EngineHarness::Options o;
    o.control = false;
    EngineHarness h(o);
    EXPECT_FALSE(h.engine->controlSwitch().cameraRunning());
    h.setControl(true);
    EXPECT_TRUE(h.engine->controlSwitch().cameraRunning());
    h.setControl(false);
    EXPECT_FALSE(h.engine->controlSwitch().cameraRunning());
    EXPECT_EQ(h.logged("camera on").size(), 1u);
    EXPECT_EQ(h.logged("camera off (Touch control off, window hidden)").size(), 1u);
    // The window appearing starts it again; asking twice starts it once.
    h.windowVisible = true;
    h.engine->windowOcclusionChanged();
    h.engine->windowOcclusionChanged();
    EXPECT_TRUE(h.engine->controlSwitch().cameraRunning());
    EXPECT_TRUE(h.tracker.previewEnabled);
    EXPECT_EQ(h.logged("camera on").size(), 2u);
}

TEST(Control, CameraPermissionAtBoot) {
    {
        EngineHarness::Options o;
        o.camera = CameraAuthorization::denied;
        EngineHarness h(o);
        EXPECT_EQ(h.engine->feed().gesture, "Camera access needed");
        EXPECT_FALSE(h.engine->controlSwitch().cameraRunning());
        EXPECT_EQ(h.cameraAccess.requests, 0);
    }
    {
        EngineHarness::Options o;
        o.camera = CameraAuthorization::notDetermined;
        o.control = false;
        EngineHarness h(o);
        h.windowVisible = true;
        EXPECT_EQ(h.cameraAccess.requests, 1);
        EXPECT_EQ(h.engine->control().cameraStatus, CameraAuthorization::authorized);
    }
}

// Asking for the camera at the start: the help on allowing it opens only where there is a camera
// the user may not open; with no camera at all there is nothing to allow.
TEST(Control, CameraHelpOpensOnlyForACameraThatMayNotBeOpened) {
    const struct {
        const char* what;
        CameraAuthorization after;
        std::vector<std::string> opened;
    } cases[] = {
        {"no camera at all", CameraAuthorization::notDetermined, {}},
        {"a camera we may not open", CameraAuthorization::denied, {"Privacy_Camera"}},
    };
    for (const auto& c : cases) {
        EngineHarness::Options o;
        o.camera = CameraAuthorization::notDetermined;
        o.grantCamera = false;
        o.cameraAfterRefusal = c.after;
        o.control = false;
        EngineHarness h(o);
        EXPECT_EQ(h.cameraAccess.requests, 1) << c.what;
        EXPECT_EQ(h.engine->control().cameraStatus, c.after) << c.what;
        EXPECT_EQ(h.privacyOpened, c.opened) << c.what;
        EXPECT_FALSE(h.engine->controlSwitch().cameraRunning()) << c.what;
    }
}

TEST(Control, SwitchingTouchControlIsLogged) {
    EngineHarness::Options o;
    o.control = false;
    EngineHarness h(o);
    h.setControl(true);
    h.setControl(false);
    std::vector<std::string> lines;
    for (const auto& l : h.log)
        if (l.rfind("touch control ", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"touch control on", "touch control off"}));
}

// The periodic timing line gives the rate of the frames since the line before: once the camera
// stops (or falls silent) it says 0, not the last rate it saw.
TEST(Control, TimingLineShowsNoRateOnceFramesStop) {
    EngineHarness::Options o;
    o.control = false;
    o.mainTimers = true;
    EngineHarness h(o);
    // Frames for 4 s; the lines come 5 s apart from the first tick on.
    for (int i = 1; i <= 120; ++i) h.frame(std::optional<HandSample>(), 100 + i / 30.0);
    h.advanceTo(111);
    const auto lines = h.logged("timing fps=");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("timing fps=0.0 ", 0), 0u) << "before the first frame";
    EXPECT_EQ(lines[1].rfind("timing fps=0.0 ", 0), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("timing fps=0.0 ", 0), 0u) << lines[2];
}

TEST(Control, BootLogsAndStartsOff) {
    EngineHarness::Options o;
    o.control = false;
    EngineHarness h(o);
    EXPECT_FALSE(h.engine->control().controlEnabled);
    ASSERT_FALSE(h.log.empty());
    EXPECT_EQ(h.log.front(), "accessibility=true camera=3");
    EXPECT_FALSE(h.engine->glide().timerRunning());
}

TEST(Control, HotKeyTogglesControl) {
    struct FakeHotKeys : HotKeyService {
        std::function<void()> handler;
        bool registerHotKey(std::function<void()> h) override {
            handler = std::move(h);
            return true;
        }
    } keys;
    ManualClock clock(100);
    ManualQueue engineQ(clock), mainQ(clock), mouseQ(clock);
    auto camQ = std::make_shared<ManualQueue>(clock);
    RecordingDesktop desktop;
    FakeDisplay display;
    FakeUserInput input;
    FakeAccessibility ax;
    FakeCameraAccess cam;
    RecordingOverlay overlay;
    MemorySettingsStore store;
    Mouse mouse(desktop, mouseQ);
    CameraTracker tracker(
        camQ, clock, [] { return std::unique_ptr<FrameSource>(); }, nullptr);
    EngineServices s{clock,
                     engineQ,
                     mainQ,
                     mouse,
                     display,
                     input,
                     ax,
                     store,
                     cam,
                     tracker,
                     overlay,
                     nullptr,
                     &keys,
                     {},
                     {},
                     [] {},
                     [](const std::string&) {},
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr};
    Engine e(std::move(s));
    e.boot();
    ASSERT_TRUE(keys.handler);
    keys.handler();
    EXPECT_TRUE(e.control().controlEnabled);
    keys.handler();
    EXPECT_FALSE(e.control().controlEnabled);
    EXPECT_EQ(overlay.active, (std::vector<bool>{true, false}));
    engineQ.runPending();
    mainQ.runPending();
    camQ->runPending();
}

}  // namespace
}  // namespace varrelin::test

namespace varrelin::test {
namespace {

TEST(Calibration, StartTakesTheFramesAndReleasesAHeldButton) {
    EngineDriver d;
    startDrag(d);
    ASSERT_TRUE(d.e().canCalibrate());
    d.e().startCalibration(CalibMode::aim);
    d.h.settle();
    EXPECT_EQ(d.h.desktop.count(PostedEvent::Kind::up), 1u);
    EXPECT_FALSE(d.e().press().buttonDown());
    EXPECT_EQ(d.state(), GestureState::none);
    EXPECT_TRUE(d.e().calibrating());
    EXPECT_TRUE(d.h.calibrationWindow.isOpen);
    EXPECT_FALSE(d.h.overlay.updates.back().visible);
    // Frames now feed the session, at full rate, and post nothing.
    const size_t events = d.h.desktop.events.size();
    d.frames("point", 20);
    EXPECT_EQ(d.h.desktop.events.size(), events);
    EXPECT_EQ(d.h.tracker.stride, 1);
    ASSERT_TRUE(d.e().calibSession());
    EXPECT_TRUE(d.e().calibSession()->handVisible);
    // Control off and the window hidden: the session keeps the camera running.
    d.h.setControl(false);
    EXPECT_TRUE(d.e().controlSwitch().cameraRunning());
    d.e().cancelCalibration();
    d.h.settle();
    EXPECT_FALSE(d.e().calibrating());
    d.frames("point", 3);
    EXPECT_EQ(d.state(), GestureState::hover);
}

}  // namespace
}  // namespace varrelin::test

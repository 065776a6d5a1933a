/*
 * Plays scripted hand poses through a whole engine and checks which mouse events come out, which
 * state it ends in and which label it shows. A table covers the transitions: a row's settings and
 * control flag prepare a new driver, its steps are played, and the recorded events, state and
 * label are compared with the row. The tests after it check what a row cannot express, such as
 * positions, log lines and ring updates. Time advances by 1/30 s per frame fed, so frame counts
 * stand for durations: 45 frames are 1.5 s.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineDriver.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

struct Case {
    const char* name;
    // Key and value pairs set in this order before the first frame; a change in the middle of a
    // run is written as a "key=value" step instead.
    std::vector<std::pair<std::string, std::string>> settings;
    // With false the engine still has to track state and label, but the row then also requires
    // that not a single event is posted, moves included.
    bool control;
    std::vector<Step> steps;
    std::vector<std::pair<K, int>> buttons;  // posted non-move events with click counts
    // State and label are read once, after the last step, so a row that cares about a moment in
    // the middle has to end there.
    GestureState state;
    std::string label;
};

// Twelve such frames move the wrist by (0.072, 0.048), about 0.7 palm sizes, which is enough to
// turn a press into a drag.
const Point kDrag{0.006, 0.004};  // per frame: about 0.06 palm sizes

const std::vector<Case> kCases = {
    {"QuickPinchClicks",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"point", 2}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::hover,
     "Released"},
    {"SinglePinchFrameDoesNotPress",
     {},
     true,
     {{"point", 6}, {"pinch", 1}, {"point", 3}},
     {},
     GestureState::hover,
     "Pointing"},
    {"OneOpenFrameDoesNotRelease",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"point", 1}, {"pinch", 1}, {"point", 1}},
     {{K::down, 1}},
     GestureState::pressing,
     "Pressed \u2014 release to click, move to drag"},
    {"LongPinchWithoutHoldSettingJustClicks",
     {},
     true,
     {{"point", 6}, {"pinch", 45}, {"point", 2}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::hover,
     "Released"},
    {"HoldRightClicksOnceAndNothingOnOpening",
     {{"rightClickHold", "true"}},
     true,
     {{"point", 6}, {"pinch", 45}},
     {{K::rightDown, 1}, {K::rightUp, 1}},
     GestureState::pressing,
     "Right-click"},
    {"HoldThenOpenPostsNothingMore",
     {{"rightClickHold", "true"}},
     true,
     {{"point", 6}, {"pinch", 45}, {"point", 2}},
     {{K::rightDown, 1}, {K::rightUp, 1}},
     GestureState::hover,
     "Released"},
    {"AfterARightClickMovingDoesNotDrag",
     {{"rightClickHold", "true"}},
     true,
     {{"point", 6}, {"pinch", 45}, {"pinch", 12, kDrag}},
     {{K::rightDown, 1}, {K::rightUp, 1}},
     GestureState::pressing,
     "Right-click"},
    {"HoldSettingQuickPinchClicksOnOpening",
     {{"rightClickHold", "true"}},
     true,
     {{"point", 6}, {"pinch", 5}, {"point", 2}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::hover,
     "Released"},
    {"HoldSettingShowsHoldLabel",
     {{"rightClickHold", "true"}},
     true,
     {{"point", 6}, {"pinch", 5}},
     {},
     GestureState::pressing,
     "Pinch \u2014 release to click, keep holding for right-click"},
    {"DragPressesMovesAndReleases",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"pinch", 12, kDrag}, {"point", 2}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::hover,
     "Released"},
    {"DragWithHoldSettingPressesAtDragStart",
     {{"rightClickHold", "true"}},
     true,
     {{"point", 6}, {"pinch", 2}, {"pinch", 12, kDrag}},
     {{K::down, 1}},
     GestureState::dragging,
     "Dragging"},
    {"GlitchOfFiveFramesKeepsTheButton",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"none", 5}, {"pinch", 1}},
     {{K::down, 1}},
     GestureState::pressing,
     "Pressed \u2014 release to click, move to drag"},
    {"SixthMissingFrameReleases",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"none", 6}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::none,
     "Starting camera\u2026"},
    {"SixthMissingFrameEndsADrag",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"pinch", 10, kDrag}, {"none", 6}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::none,
     "Starting camera\u2026"},
    {"RealMouseDuringDragPausesAtOnce",
     {},
     true,
     {{"point", 6}, {"pinch", 2}, {"pinch", 10, kDrag}, {"mouse"}, {"pinch", 1}},
     {{K::down, 1}, {K::up, 1}},
     GestureState::none,
     "Paused \u2014 you're using the trackpad/mouse"},
    {"TypingPauses",
     {},
     true,
     {{"point", 6}, {"type"}, {"point", 1}},
     {},
     GestureState::none,
     "Paused \u2014 you're typing"},
    {"ControlOffPostsNothing",
     {},
     false,
     {{"point", 6}, {"pinch", 2}, {"pinch", 12, kDrag}},
     {},
     GestureState::dragging,
     "Dragging \u00b7 preview"},
    {"ControlOffClickLabelsPreview",
     {},
     false,
     {{"point", 6}, {"pinch", 2}, {"point", 2}},
     {},
     GestureState::hover,
     "Released \u00b7 preview"},
    {"ControlOffHoverLabelsPreview",
     {},
     false,
     {{"point", 4}},
     {},
     GestureState::hover,
     "Pointing \u00b7 preview"},
    {"ControlOffRightClickPostsNothing",
     {{"rightClickHold", "true"}},
     false,
     {{"point", 6}, {"pinch", 45}},
     {},
     GestureState::pressing,
     "Right-click \u00b7 preview"},
    {"TwoFingersStartScrolling",
     {},
     true,
     {{"point", 6}, {"twoFinger", 3}},
     {},
     GestureState::scrolling,
     "Scrolling"},
    {"TwoFingersNeedThreeFrames",
     {},
     true,
     {{"point", 6}, {"twoFinger", 2}},
     {},
     GestureState::hover,
     "Pointing"},
    {"TwoFingersWithScrollOffRest",
     {{"twoFingerScroll", "false"}},
     true,
     {{"point", 6}, {"twoFinger", 5}},
     {},
     GestureState::hover,
     "Holding \u2014 point to continue"},
    {"PinchWithClickOffRests",
     {{"pinchClick", "false"}},
     true,
     {{"point", 6}, {"pinch", 5}},
     {},
     GestureState::hover,
     "Holding \u2014 point to continue"},
    {"OpenHandNeedsFourFrames",
     {},
     true,
     {{"point", 6}, {"openPalm", 3}},
     {},
     GestureState::hover,
     "Pointing"},
    {"OpenHandHolds",
     {},
     true,
     {{"point", 6}, {"openPalm", 4}},
     {},
     GestureState::hover,
     "Holding \u2014 point to continue"},
    {"OpenHandForOverASecondDropsControl",
     {},
     true,
     {{"point", 6}, {"openPalm", 40}},
     {},
     GestureState::none,
     "Point with your index finger to take control"},
    {"PointingAgainTakesControlBack",
     {},
     true,
     {{"point", 6}, {"openPalm", 40}, {"point", 2}},
     {},
     GestureState::hover,
     "Pointing"},
    {"FistNeverTakesControl",
     {},
     true,
     {{"fist", 10}},
     {},
     GestureState::none,
     "Point with your index finger to take control"},
};

class GestureTable : public ::testing::TestWithParam<Case> {};

// The row gets its own driver, so no press, pause or setting carries over from one row to another.
TEST_P(GestureTable, PostsAndEndsAsExpected) {
    const Case& c = GetParam();
    EngineHarness::Options o;
    o.control = c.control;
    EngineDriver d(o);
    for (const auto& [key, value] : c.settings) d.h.set(key, value);
    d.play(c.steps);

    std::vector<std::pair<K, int>> got;
    // Drag rows expect just a down and an up although drag events are posted in between, so a row
    // says nothing about pointer movement; DragReleasesAtTheLastDragPosition checks that.
    for (const auto& ev : d.h.desktop.buttons()) got.emplace_back(ev.kind, ev.clicks);
    EXPECT_EQ(got, c.buttons);
    EXPECT_EQ(d.state(), c.state);
    EXPECT_EQ(d.label(), c.label);
    // An empty button list would still allow moves and drags, so with control off the complete
    // event list is checked.
    if (!c.control) {
        EXPECT_TRUE(d.h.desktop.events.empty());
    }
    // Whatever happened, a button pressed by us is released or still marked as held.
    const size_t downs = d.h.desktop.count(K::down), ups = d.h.desktop.count(K::up);
    // The counts are unsigned: a release too many wraps round to a huge number and fails as well.
    // A row may end in the pressing state with no button down, as with the hold setting, where the
    // press is not posted until the pinch opens or a drag starts; both sides are then 0.
    EXPECT_EQ(downs - ups, d.e().press().buttonDown() ? 1u : 0u);
}

// The row's name becomes part of the test's name, so gtest needs it to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Transitions, GestureTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both halves of the click must land where the pointer stood before the fingers began to close,
// however far the hand drifts during the pinch.
TEST(GestureMachine, QuickPinchActsAtTheClickLockPosition) {
    EngineDriver d;
    d.frames("point", 8);
    // Read before the first pinch frame, since the later frames put the wrist elsewhere.
    const Point before = d.e().gesture().cursor();
    // The fingertip drifts while the fingers close.
    d.frames("pinch", 2, {0.51, 0.81});
    // One open frame does not release, so the button comes up on the second, when the wrist has
    // already drifted by 0.02.
    d.frames("point", 2, {0.52, 0.82});
    const auto b = d.h.desktop.buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind, K::down);
    EXPECT_EQ(b[1].kind, K::up);
    EXPECT_EQ(b[0].p, before);
    EXPECT_EQ(b[1].p, before);
    // The press moved the pointer there first.
    const auto& ev = d.h.desktop.events;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].kind == K::down) {
            // Stops the test if the press is the very first event, as i - 1 would otherwise wrap
            // round and index outside the list.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(ev[i - 1].kind, K::move);
            EXPECT_EQ(ev[i - 1].p, before);
        }
    }
    EXPECT_EQ(d.h.overlay.ripples.size(), 1u);
    EXPECT_EQ(d.h.logged("press at ").size(), 1u);
    // The wrist moved during the pinch, so the lock had some drift to hold back and must report it
    // once.
    EXPECT_EQ(d.h.logged("click lock: drift avoided").size(), 1u);
}

// Presses in the loop are 6 frames, 0.2 s, apart and count 1, 2, 3. The fourth follows the third
// by 4 + 20 + 2 = 26 frames, about 0.87 s, and counts as 1 again.
TEST(GestureMachine, ClickCountsRiseWithinTheDoubleClickInterval) {
    EngineDriver d;
    d.frames("point", 6);
    std::vector<int> counts;
    for (int i = 0; i < 3; ++i) {
        d.frames("pinch", 2);
        d.frames("point", 4);
    }
    // A pause longer than the interval starts counting again.
    d.frames("point", 20);
    d.frames("pinch", 2);
    d.frames("point", 2);
    for (const auto& ev : d.h.desktop.ofKind(K::down)) counts.push_back(ev.clicks);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1}));
    std::vector<int> upCounts;
    for (const auto& ev : d.h.desktop.ofKind(K::up)) upCounts.push_back(ev.clicks);
    // A release must carry the same click count as its press; comparing whole lists also shows
    // that no release is missing.
    EXPECT_EQ(upCounts, counts);
}

// The second press comes 12 frames, 0.4 s, after the first, so what is tested here is the distance
// between the clicks rather than a long pause.
TEST(GestureMachine, ClicksFarApartAreSingleClicks) {
    EngineDriver d;
    d.frames("point", 6);
    d.frames("pinch", 2);
    d.frames("point", 4);
    // Move the pointer well beyond 12 points before the next click.
    for (int i = 0; i < 6; ++i) d.frames("point", 1, {0.5 + 0.02 * (i + 1), 0.8});
    // The wrist stays at 0.62, where the loop ended (0.5 + 0.02 * 6), so the pinch itself adds no
    // movement that could turn the press into a drag.
    d.frames("pinch", 2, {0.62, 0.8});
    d.frames("point", 2, {0.62, 0.8});
    std::vector<int> counts;
    for (const auto& ev : d.h.desktop.ofKind(K::down)) counts.push_back(ev.clicks);
    EXPECT_EQ(counts, (std::vector<int>{1, 1}));
}

TEST(GestureMachine, DragReleasesAtTheLastDragPosition) {
    EngineDriver d;
    d.frames("point", 6);
    d.frames("pinch", 2);
    Point wrist{0.5, 0.8};
    for (int i = 0; i < 12; ++i) {
        wrist = wrist + kDrag;
        d.one(EngineDriver::hand("pinch", wrist));
    }
    EXPECT_EQ(d.state(), GestureState::dragging);
    // The wrist stays where the drag ended, so opening the hand brings no new movement of its own.
    d.frames("point", 2, wrist);
    // The first open frame still drags; the second releases where the drag left the cursor.
    const Point last = d.e().gesture().cursor();
    const auto drags = d.h.desktop.ofKind(K::drag);
    ASSERT_FALSE(drags.empty());
    const auto ups = d.h.desktop.ofKind(K::up);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].p, last);
    // The glide carries the pointer at most 1/60 s along its velocity past the target.
    EXPECT_NEAR(drags.back().p.x, last.x, 12);
    EXPECT_NEAR(drags.back().p.y, last.y, 12);
    // The drag moved the pointer in the hand's direction (right and down).
    const auto down = d.h.desktop.ofKind(K::down).at(0);
    // The wrist's 0.072 to the right would be about 230 points at 1920 points per 0.6 of the
    // image. The bound is far lower because the pointer need not cover the whole way: slow
    // movement is scaled down.
    EXPECT_GT(last.x, down.p.x + 50);
    EXPECT_GT(last.y, down.p.y + 20);
    EXPECT_EQ(d.h.logged("drag start handMoved=").size(), 1u);
    // Every drag event lies between the press and the release.
    const auto& ev = d.h.desktop.events;
    // upAt stays 0 until the release is met. Index 0 can stand for "not yet" because a press
    // always comes before its release in this run.
    size_t downAt = 0, upAt = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].kind == K::down) downAt = i;
        if (ev[i].kind == K::up) upAt = i;
        if (ev[i].kind == K::drag) {
            EXPECT_GT(i, downAt);
            EXPECT_EQ(upAt, 0u);
        }
    }
}

// Follows the pointer through three phases after a click: fixed at the lock up to the release,
// close to the lock when pointing resumes, then moving over to where the finger really is.
TEST(GestureMachine, AfterAClickThePointerStaysThenGlidesBack) {
    EngineDriver d;
    d.frames("point", 8);
    const Point lock = d.e().gesture().cursor();
    d.frames("pinch", 2);
    d.frames("point", 2, {0.53, 0.8});  // release, with the hand moved 0.03 to the right
    EXPECT_EQ(d.e().gesture().cursor(), lock);
    d.frames("point", 2, {0.53, 0.8});  // pointing again: the pointer starts at the lock
    EXPECT_NEAR(d.e().gesture().cursor().x, lock.x, 20);
    d.frames("point", 30, {0.53, 0.8});
    // ...and then moves towards the fingertip (0.03 of the image is about 100 points; slow
    // movements are scaled down by the precision stage).
    EXPECT_GT(d.e().gesture().cursor().x, lock.x + 40);
    // The offset that kept the pointer at the lock must be gone completely, not just small, or the
    // pointer would stay shifted against the finger after a click.
    EXPECT_EQ(d.e().smoother().releaseOffset(), (Point{0, 0}));
}

TEST(GestureMachine, RestingHandShakingBelowTheLeashLeavesThePointerStill) {
    EngineDriver d;
    // Gives the pointer time to settle, so that the move count taken next holds still unless the
    // shaking itself causes a move.
    d.frames("point", 20);
    const size_t moves = d.h.desktop.count(K::move);
    const Point cursor = d.e().gesture().cursor();
    // A precondition of the test: the shaking spans about 1.9 points from side to side, so it says
    // something about the leash only if the radius is larger than that.
    ASSERT_GE(d.e().smoother().leashRadius(), 2.5);
    // About ±1 point on the screen: 1920 points span 0.6 of the image.
    for (int i = 0; i < 90; ++i) {
        const double dx = (i % 2 ? 1 : -1) * 0.0003;
        const double dy = (i % 3 - 1) * 0.0003;
        d.frames("point", 1, {0.5 + dx, 0.8 + dy});
    }
    // Both checks are exact: the pointer may not creep by a fraction of a point, nor may a move be
    // posted again at the same place.
    EXPECT_EQ(d.h.desktop.count(K::move), moves);
    EXPECT_EQ(d.e().gesture().cursor(), cursor);
    EXPECT_EQ(d.state(), GestureState::hover);
}

TEST(GestureMachine, PointerFollowsAMovingHand) {
    EngineDriver d;
    d.frames("point", 6);
    const Point start = d.e().gesture().cursor();
    // The wrist goes 0.1 to the left in 20 frames, about 320 points before any scaling, so the 100
    // points asked for below leave room for smoothing and the precision stage.
    for (int i = 1; i <= 20; ++i) d.frames("point", 1, {0.5 - 0.005 * i, 0.8});
    const auto moves = d.h.desktop.ofKind(K::move);
    ASSERT_FALSE(moves.empty());
    EXPECT_LT(moves.back().p.x, start.x - 100);
    for (const auto& m : moves) {
        // The screen is 1920 by 1080 points, so the last valid coordinates are 1919 and 1079.
        EXPECT_GE(m.p.x, 0);
        EXPECT_LE(m.p.x, 1919);
        EXPECT_GE(m.p.y, 0);
        EXPECT_LE(m.p.y, 1079);
    }
}

TEST(GestureMachine, OwnSyntheticEventsNeverPause) {
    EngineDriver d;
    d.frames("point", 4);
    // The same call without the flag is what the "mouse" step makes, and that pauses the engine;
    // the flag alone must prevent it.
    d.h.input.emit(d.t, /*ours=*/true);
    d.frames("point", 1);
    EXPECT_EQ(d.state(), GestureState::hover);
    EXPECT_EQ(d.label(), "Pointing");
}

TEST(GestureMachine, PauseLastsUntilOneAndAHalfSecondsAfterTheRealMouse) {
    EngineDriver d;
    d.frames("point", 4);
    const double mouseT = d.t;
    d.h.input.emit(mouseT);
    // frames() adds dt before it feeds the frame, so d.t + d.dt is the time of the frame about to
    // be sent. The loop therefore sends just those frames that fall less than 1.5 s after the
    // mouse event, and the two frames after it lie beyond the pause.
    while (d.t + d.dt - mouseT < 1.5) {
        d.frames("point", 1);
        EXPECT_EQ(d.label(), "Paused \u2014 you're using the trackpad/mouse");
        EXPECT_EQ(d.state(), GestureState::none);
    }
    d.frames("point", 2);
    EXPECT_EQ(d.state(), GestureState::hover);
}

TEST(GestureMachine, MissingHandLabelsFollowTheCameraImage) {
    EngineDriver d;
    // These frames carry no image, so the engine cannot yet ask for a hand and goes on saying that
    // the camera is starting.
    d.missing(6);
    EXPECT_EQ(d.label(), "Starting camera\u2026");
    // The next frame goes straight to the harness to carry an image, bypassing one(), so the clock
    // has to be moved on by hand.
    d.t += d.dt;
    d.h.frame(std::vector<HandSample>{}, d.t, Image(8, 8));
    EXPECT_TRUE(d.e().feed().hasImage);
    EXPECT_EQ(d.label(), "Show your hand to the camera");
}

TEST(GestureMachine, HandLogLineAtMostTwiceASecond) {
    EngineDriver d;
    d.frames("point", 60);  // two seconds
    const auto lines = d.h.logged("hand state=");
    EXPECT_GE(lines.size(), 3u);
    // The 60 frames span just under two seconds, which holds at most four lines half a second
    // apart: at 0, 0.5, 1.0 and 1.5 s.
    EXPECT_LE(lines.size(), 4u);
    EXPECT_NE(lines.back().find("hand state=hover pose=Point raw=Point pinch="), std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find(" reach I"), std::string::npos);
    EXPECT_NE(lines.back().find(" straight I"), std::string::npos);
}

TEST(GestureMachine, RingFollowsTheStateAndHidesWithControlOff) {
    EngineDriver d;
    d.frames("point", 6);
    d.frames("pinch", 2);
    ASSERT_FALSE(d.h.overlay.updates.empty());
    EXPECT_EQ(d.h.overlay.updates.back().mode, OverlayMode::pressed);
    EXPECT_TRUE(d.h.overlay.updates.back().visible);
    d.h.setControl(false);
    // Control is switched off in the middle of a press; one more frame is fed so that the ring
    // update being checked is one made after the switch.
    d.frames("pinch", 1);
    EXPECT_FALSE(d.h.overlay.updates.back().visible);
    // One entry for control being on from the start and one for the switch, so the overlay is not
    // told again on each frame.
    EXPECT_EQ(d.h.overlay.active, (std::vector<bool>{true, false}));
}

TEST(GestureMachine, HoldProgressFillsTheRingArc) {
    EngineDriver d;
    d.h.set("rightClickHold", "true");
    d.frames("point", 6);
    d.frames("pinch", 2);
    // Taken from the tracker rather than counted in frames, so that the expected value uses the
    // same starting time as the engine.
    const double pressT = d.e().press().pressT();
    d.frames("pinch", 20);  // 0.67 s into the press
    // The arc stays empty for the first 0.15 s and fills over the next 1.05 s, so it is full 1.2 s
    // into the press. Here (0.667 - 0.15) / 1.05 gives about 0.49.
    const double expected = (d.t - pressT - 0.15) / 1.05;
    EXPECT_NEAR(d.h.overlay.updates.back().hold, expected, 1e-9);
}

}  // namespace
}  // namespace varrelin::test

namespace varrelin::test {
namespace {

// The wrist climbs from 0.967 to 0.817 over 60 frames, then drops back to 1.051 in three. The
// clamp has to apply to the final pointer position, after the lag is added, and not only to the
// mapped fingertip.
TEST(GestureMachine, PointerAndPressStayOnTheScreenAtItsEdge) {
    EngineDriver d;
    const auto at = [&](double wristY, int n) { d.frames("point", n, {0.5, wristY}); };
    at(1.05, 6);  // the fingertip below the camera area: mapped onto the bottom edge
    // Up slowly (the precision stage lets the pointer lag behind), then down fast: the lag
    // would carry the pointer past the bottom edge.
    for (int i = 1; i <= 60; ++i) at(0.97 - 0.00255 * i, 1);
    for (int i = 1; i <= 3; ++i) at(0.817 + 0.078 * i, 1);
    for (int i = 0; i < 10; ++i) {
        at(1.05, 1);
        EXPECT_LE(d.e().gesture().cursor().y, 1079);
    }
    d.frames("pinch", 2, {0.5, 1.05});
    d.frames("point", 2, {0.5, 1.05});
    // Goes through all events, so moves posted by the glide between frames are held to the screen
    // too, not just the cursor read after each frame.
    for (const auto& ev : d.h.desktop.events) {
        EXPECT_LE(ev.p.y, 1079) << postedKindName(ev.kind);
        EXPECT_GE(ev.p.y, 0);
    }
    // Keeping the pointer on the screen must not cost the click: the pinch at the edge still
    // presses exactly once.
    EXPECT_EQ(d.h.desktop.count(PostedEvent::Kind::down), 1u);
}

}  // namespace
}  // namespace varrelin::test

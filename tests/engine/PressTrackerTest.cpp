/*
 * Checks how a pinch becomes a press, click, drag or right-click by feeding made-up hand frames to
 * a PressTracker and reading the events that reach a recording desktop. A gesture opens with
 * start(), which returns the lock position, and goes on with step(), which is handed the phase and
 * cursor to continue from, since the rig keeps neither. Posted events wait in manual queues until
 * settle() runs them; start() and step() do this themselves, but after a direct call on the
 * tracker a test must do it before looking at the desktop. Times are plain arguments, and the
 * tests don't move the rig's clock.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "common/ManualQueue.h"
#include "engine/PressTracker.h"
#include "settings/SettingsStore.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;
using Phase = PressTracker::Phase;

// A press tracker on its own: a recording desktop behind manual queues, a recorded ring and log.
struct PressRig {
    ManualClock clock{10};
    ManualQueue mouseQueue{clock};
    ManualQueue mainQueue{clock};
    RecordingDesktop desktop;
    FakeDisplay display;
    RecordingOverlay overlay;
    MemorySettingsStore store;
    Settings settings{store};
    ControlState control;
    PointerMapping pointer{display};
    ScreenSpace screen{display, pointer};
    PointerSmoother smoother;
    Glide glide;
    Mouse mouse{desktop, mouseQueue};
    std::vector<std::string> log;
    PressTracker press{settings, control,
                       screen,   display,
                       smoother, glide,
                       mouse,    mainQueue,
                       overlay,  [this](const std::string& line) { log.push_back(line); }};
    PinchThresholds th = PinchThresholds::forSensitivity(0.5);

    PressRig() {
        control.engineControl = true;
        control.accessibility = true;
    }

    // A hand with the fingers closed (or open) and the knuckles at k; palm 0.1.
    HandFeatures hand(bool closed, Point k = {0.5, 0.5}) const {
        HandFeatures f;
        // 0.05 beyond the threshold on either side, so the hand is clearly closed or clearly open
        // and no test hangs on the exact limit.
        f.pinch = closed ? th.down - 0.05 : th.up + 0.05;
        f.knuckles = k;
        f.palm = 0.1;
        f.indexDir = {0, -1};
        return f;
    }
    GestureFrame frame(const HandFeatures& f, double t, double aspect = 1.0) const {
        return GestureFrame{f, Pose::pinch, th, t, 0, {0, 0}, {0, 0}, aspect};
    }
    Point start(double t, Point cursor, const std::deque<PointerHistoryEntry>& history = {}) {
        const HandFeatures f = hand(true);
        GestureFrame fr = frame(f, t);
        const Point lock = press.start(fr, cursor, history);
        settle();
        return lock;
    }
    PressTracker::Step step(const HandFeatures& f, double t, Phase phase, Point cursor,
                            double aspect = 1.0) {
        // The tracker writes its label into the frame, so the frame has to be a variable that is
        // still there to read after the call.
        GestureFrame fr = frame(f, t, aspect);
        const PressTracker::Step s = press.step(fr, phase, cursor);
        lastLabel = fr.label;
        settle();
        return s;
    }
    void settle() {
        // Work on one queue may put work on the other, so rounds go on until both run nothing. The
        // plus sign matters: with || the main queue would be skipped whenever the mouse queue had
        // run something.
        while (mouseQueue.runPending() + mainQueue.runPending() > 0) {
        }
    }
    int logged(const std::string& text) const {
        int n = 0;
        for (const auto& line : log) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string lastLabel;
};

TEST(PressTracker, PinchPressesAtTheLockAndTwoOpenFramesReleaseIntoAClick) {
    PressRig r;
    r.glide.setGlide({300, 300}, 9.9, false);
    const Point lock = r.start(10, {300, 300});
    EXPECT_EQ(lock, (Point{300, 300}));
    EXPECT_FALSE(r.glide.active()) << "the pointer stands still while pressed";
    ASSERT_EQ(r.desktop.buttons().size(), 1u);
    EXPECT_EQ(r.desktop.buttons()[0].kind, K::down);
    EXPECT_EQ(r.desktop.buttons()[0].p, lock);
    EXPECT_EQ(r.desktop.buttons()[0].clicks, 1);
    EXPECT_TRUE(r.press.buttonDown());
    EXPECT_EQ(r.press.lastSyntheticClickT(), 10);
    EXPECT_EQ(r.press.holdProgress(11), 0) << "no arc without the right-click hold";
    ASSERT_EQ(r.overlay.ripples.size(), 1u);
    EXPECT_EQ(r.overlay.ripples[0].p, lock);
    EXPECT_EQ(r.overlay.ripples[0].color, kAccentCyan);
    EXPECT_EQ(r.logged("press at 300,300"), 1);

    // One open frame is not yet a release; a closed one in between starts the count again.
    EXPECT_EQ(r.step(r.hand(false), 10.03, Phase::pressing, lock).phase, Phase::pressing);
    EXPECT_EQ(r.step(r.hand(true), 10.06, Phase::pressing, lock).phase, Phase::pressing);
    EXPECT_EQ(r.step(r.hand(false), 10.10, Phase::pressing, lock).phase, Phase::pressing);
    EXPECT_EQ(r.lastLabel, "Pressed \u2014 release to click, move to drag");
    EXPECT_EQ(r.desktop.buttons().size(), 1u);
    // The second open frame in a row, after 10.10. The open one at 10.03 doesn't count any more,
    // as the closed one at 10.06 came between; without that reset the button would have come up at
    // 10.10.
    const PressTracker::Step s = r.step(r.hand(false), 10.13, Phase::pressing, lock);
    EXPECT_EQ(s.phase, Phase::released);
    EXPECT_EQ(s.cursor, lock);
    ASSERT_EQ(r.desktop.buttons().size(), 2u);
    EXPECT_EQ(r.desktop.buttons()[1].kind, K::up);
    EXPECT_EQ(r.desktop.buttons()[1].p, lock);
    EXPECT_FALSE(r.press.buttonDown());
    EXPECT_EQ(r.lastLabel, "Released");
    EXPECT_EQ(r.logged("click (release)"), 1);
}

TEST(PressTracker, ClickLockTakesWhereTheFingersWereFurthestApartWithinTheLastMoment) {
    struct Case {
        const char* what;
        // Entries hold a time, a position and how far apart the fingers were. With the press at 10
        // the 0.45 s window opens at 9.55, so in the last case the entry at 9.5 is dropped
        // although its 1.5 is the widest.
        std::deque<PointerHistoryEntry> history;
        Point expected;
    };
    const Case cases[] = {
        {"no history: where the pointer is", {}, {500, 500}},
        {"widest pinch wins",
         {{9.8, {100, 100}, 0.6}, {9.9, {110, 100}, 0.9}, {9.95, {120, 100}, 0.5}},
         {110, 100}},
        {"a tie goes to the later entry",
         {{9.8, {100, 100}, 0.9}, {9.9, {130, 100}, 0.9}},
         {130, 100}},
        {"older than 0.45 s is ignored",
         {{9.5, {100, 100}, 1.5}, {9.7, {140, 100}, 0.4}},
         {140, 100}},
    };
    for (const auto& c : cases) {
        PressRig r;
        const Point lock = r.start(10, {500, 500}, c.history);
        EXPECT_EQ(lock, c.expected) << c.what;
        ASSERT_FALSE(r.desktop.buttons().empty()) << c.what;
        EXPECT_EQ(r.desktop.buttons()[0].p, c.expected) << c.what;
    }
}

TEST(PressTracker, MovingTheKnucklesAThirdOfAPalmStartsADrag) {
    struct Case {
        Point knuckles;
        // A third of the palm is 0.0333. Up or down, 0.032 stays under it and 0.034 passes.
        // Sideways, 0.02 is too little in a square image, but times 16/9 it is 0.0356 and starts a
        // drag.
        double aspect;
        bool drags;
    };
    // Palm 0.1 from knuckles at (0.5, 0.5); sideways movement counts with the image's aspect.
    const Case cases[] = {
        {{0.5, 0.532}, 1.0, false},
        {{0.5, 0.534}, 1.0, true},
        {{0.52, 0.5}, 1.0, false},
        {{0.52, 0.5}, 16.0 / 9.0, true},
    };
    for (const auto& c : cases) {
        PressRig r;
        const Point lock = r.start(10, {800, 400});
        const PressTracker::Step s =
            r.step(r.hand(true, c.knuckles), 10.03, Phase::pressing, lock, c.aspect);
        EXPECT_EQ(s.phase, c.drags ? Phase::dragging : Phase::pressing)
            << c.knuckles.x << "," << c.knuckles.y << " aspect " << c.aspect;
        EXPECT_EQ(r.desktop.count(K::down), 1u) << "the press already went down";
    }
}

TEST(PressTracker, DragFollowsTheKnucklesFromTheLockAndReleasesWhereItEnds) {
    PressRig r;
    const Point lock = r.start(10, {800, 400});
    const Point moved{0.45, 0.6};
    double t = 10.03;
    PressTracker::Step s = r.step(r.hand(true, moved), t, Phase::pressing, lock);
    ASSERT_EQ(s.phase, Phase::dragging);
    EXPECT_EQ(r.lastLabel, "Dragging");
    // Two seconds of a still hand give the smoothed pointer time to arrive within 1 pt of the goal
    // checked below.
    for (int i = 0; i < 60; ++i) {
        t += 1.0 / 30;
        s = r.step(r.hand(true, moved), t, Phase::dragging, s.cursor);
        ASSERT_EQ(s.phase, Phase::dragging);
    }
    // The knuckles' travel on the screen, added to the lock position.
    const Point travel = r.screen.screenOf(moved, {0, -1}) - r.screen.screenOf({0.5, 0.5}, {0, -1});
    // Without a real distance the next check would pass for a pointer that never left the lock.
    ASSERT_GT(hypot(travel), 50);
    EXPECT_LT(hypot(s.cursor - (lock + travel)), 1.0);
    EXPECT_TRUE(r.glide.active()) << "the drag glides";

    r.step(r.hand(false, moved), t + 0.03, Phase::dragging, s.cursor);
    const PressTracker::Step end =
        r.step(r.hand(false, moved), t + 0.06, Phase::dragging, s.cursor);
    EXPECT_EQ(end.phase, Phase::released);
    const auto b = r.desktop.buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].p, lock);
    EXPECT_EQ(b[1].kind, K::up);
    EXPECT_EQ(b[1].p, s.cursor) << "the button comes up where the drag ended";
}

TEST(PressTracker, DragsStayOnTheScreen) {
    PressRig r;
    // Close to the corner, with just 10 pt of room on two sides, so a large movement soon meets an
    // edge. The limits 1919 and 1079 are the last pixels of a 1920 x 1080 screen.
    const Point lock = r.start(10, {10, 10});
    PressTracker::Step s{Phase::pressing, lock};
    for (int i = 0; i < 30; ++i) {
        s = r.step(r.hand(true, {0.95, 0.05}), 10.03 + i / 30.0, s.phase, s.cursor);
        EXPECT_GE(s.cursor.x, 0);
        EXPECT_GE(s.cursor.y, 0);
        EXPECT_LE(s.cursor.x, 1919);
        EXPECT_LE(s.cursor.y, 1079);
    }
    EXPECT_EQ(s.phase, Phase::dragging);
}

TEST(PressTracker, HoldingForRightClickDefersThePressThenRightClicksOnce) {
    PressRig r;
    r.settings.set(r.settings.rightClickGesture, true);
    const Point lock = r.start(10, {640, 360});
    EXPECT_TRUE(r.desktop.buttons().empty()) << "the press waits for a possible right-click";
    EXPECT_FALSE(r.press.buttonDown());

    EXPECT_EQ(r.press.holdProgress(10.1), 0) << "the arc starts 0.15 s into the press";
    // Half way: 10.675 is 0.525 s after the arc's start at 10.15, so it is full after 1.05 s,
    // which is 1.2 s into the press. At 11.3 the ratio would be 1.15 / 1.05, so it is held at 1.
    EXPECT_NEAR(r.press.holdProgress(10.675), 0.5, 1e-12);
    EXPECT_EQ(r.press.holdProgress(11.3), 1);

    // 1.1 s into the press, short of the 1.2 s, so nothing is posted. The step at 11.21 is past it
    // and fires, and the one at 11.5 must not fire again.
    r.step(r.hand(true), 11.1, Phase::pressing, lock);
    EXPECT_EQ(r.lastLabel, "Pinch \u2014 release to click, keep holding for right-click");
    EXPECT_TRUE(r.desktop.buttons().empty());
    r.step(r.hand(true), 11.21, Phase::pressing, lock);
    r.step(r.hand(true), 11.5, Phase::pressing, lock);
    EXPECT_EQ(r.lastLabel, "Right-click");
    const auto b = r.desktop.buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind, K::rightDown);
    EXPECT_EQ(b[1].kind, K::rightUp);
    EXPECT_EQ(b[0].p, lock);
    EXPECT_EQ(r.press.lastSyntheticClickT(), 11.21);
    ASSERT_EQ(r.overlay.ripples.size(), 1u);
    EXPECT_EQ(r.overlay.ripples[0].color, kViolet);
    EXPECT_EQ(r.press.holdProgress(11.5), 0) << "the arc is gone once it fired";

    // Neither moving nor letting go adds a left click.
    EXPECT_EQ(r.step(r.hand(true, {0.5, 0.7}), 11.6, Phase::pressing, lock).phase, Phase::pressing);
    // The move just before was 0.2, two whole palms and six times what starts a drag, yet the
    // phase stayed pressing. Letting go still takes two open frames, but no left button is down,
    // so none comes up.
    r.step(r.hand(false), 11.63, Phase::pressing, lock);
    EXPECT_EQ(r.step(r.hand(false), 11.66, Phase::pressing, lock).phase, Phase::released);
    EXPECT_EQ(r.desktop.buttons().size(), 2u);
}

TEST(PressTracker, ADeferredPressLetGoEarlyIsAnOrdinaryClick) {
    PressRig r;
    r.settings.set(r.settings.rightClickGesture, true);
    const Point lock = r.start(10, {640, 360});
    // Let go at about 0.4 s, long before the hold is complete. Down and up are both posted by the
    // release, at the lock, and the log says "click at" where a press that wasn't deferred says
    // "press at".
    r.step(r.hand(false), 10.4, Phase::pressing, lock);
    EXPECT_EQ(r.step(r.hand(false), 10.43, Phase::pressing, lock).phase, Phase::released);
    const auto b = r.desktop.buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind, K::down);
    EXPECT_EQ(b[1].kind, K::up);
    EXPECT_EQ(b[0].p, lock);
    EXPECT_EQ(b[1].p, lock);
    EXPECT_EQ(r.logged("click at 640,360"), 1);
}

TEST(PressTracker, SecondClickCountsAsDoubleOnlyWithinTheIntervalAndTwelvePoints) {
    struct Case {
        // Both limits are strict: 0.49 s and 11.9 pt together still make a double click, while
        // exactly 0.5 s or exactly 12 pt begins again at 1.
        double gap;
        double distance;
        int clicks;
    };
    // The display's double-click interval is 0.5 s.
    const Case cases[] = {
        {0.3, 0, 2}, {0.49, 11.9, 2}, {0.5, 0, 1}, {0.3, 12, 1}, {0.8, 3, 1},
    };
    for (const auto& c : cases) {
        PressRig r;
        r.press.click({400, 400}, 20);
        r.press.click({400 + c.distance, 400}, 20 + c.gap);
        r.settle();
        const auto b = r.desktop.buttons();
        ASSERT_EQ(b.size(), 4u);
        EXPECT_EQ(b[2].clicks, c.clicks) << c.gap << " s, " << c.distance << " pt";
        EXPECT_EQ(b[3].clicks, c.clicks) << "the up carries the same count";
        EXPECT_EQ(r.press.clickCount(), c.clicks);
    }
}

TEST(PressTracker, TripleClickCountsOnFromTheLastPress) {
    PressRig r;
    for (int i = 0; i < 3; ++i) r.press.click({200, 200}, 5 + 0.4 * i);
    r.settle();
    const auto downs = r.desktop.ofKind(K::down);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].clicks, 1);
    EXPECT_EQ(downs[1].clicks, 2);
    EXPECT_EQ(downs[2].clicks, 3) << "0.8 s after the first, but 0.4 s after the second";
}

TEST(PressTracker, WithControlOffNothingIsPostedOrCounted) {
    PressRig r;
    r.press.click({200, 200}, 5);
    r.control.engineControl = false;
    // Refused, so it must leave no trace in the count. The click at 5.4 follows the one at 5 by
    // 0.4 s and is the second; had this one counted, it would be the third.
    r.press.click({200, 200}, 5.2);
    r.settle();
    EXPECT_EQ(r.desktop.buttons().size(), 2u);
    EXPECT_EQ(r.press.lastSyntheticClickT(), 5) << "the refused click is not a click";
    EXPECT_FALSE(r.press.buttonDown());
    EXPECT_EQ(r.overlay.ripples.size(), 1u);

    r.control.engineControl = true;
    r.press.click({200, 200}, 5.4);
    r.settle();
    EXPECT_EQ(r.desktop.ofKind(K::down).back().clicks, 2) << "counted from the last posted press";
}

TEST(PressTracker, ReleaseOnlyLiftsAButtonThatIsDown) {
    PressRig r;
    r.press.releaseButton({1, 1}, 1);
    // The number is a click count, not a time as in click(). The up carries the count given to
    // releaseButton, 4, not the 3 of the press.
    r.press.mouseDown({50, 60}, 3);
    r.press.releaseButton({70, 80}, 4);
    r.press.releaseButton({70, 80}, 4);
    r.settle();
    const auto b = r.desktop.buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].kind, K::up);
    EXPECT_EQ(b[1].p, (Point{70, 80}));
    EXPECT_EQ(b[1].clicks, 4);
}

}  // namespace
}  // namespace varrelin::test

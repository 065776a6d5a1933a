/*
 * Checks how mouse requests turn into desktop events. Requests wait in a queue and reach the
 * recording desktop when that queue runs, so most tests request, run the queue, then read the
 * recorded events in order. Waiting moves collapse into one, while buttons and scrolls keep their
 * order behind them. The last test lets the mouse use its own queue instead.
 */
#include <gtest/gtest.h>

#include "EngineFakes.h"
#include "common/ManualQueue.h"
#include "engine/Mouse.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

// Declaration order matters: the queue is built from the clock, and the mouse from the desktop and
// the queue.
struct MouseRig {
    ManualClock clock;
    ManualQueue queue{clock};
    RecordingDesktop desktop;
    Mouse mouse{desktop, queue};
};

TEST(Mouse, MovesRequestedWhileBusyAreCoalescedToTheLast) {
    MouseRig r;
    for (int i = 0; i < 10; ++i) r.mouse.move({double(i), 5}, true);
    EXPECT_EQ(r.queue.pendingCount(), 1u);
    r.queue.runPending();
    ASSERT_EQ(r.desktop.events.size(), 1u);
    EXPECT_EQ(r.desktop.events[0].kind, K::move);
    EXPECT_EQ(r.desktop.events[0].p, (Point{9, 5}));
    EXPECT_EQ(r.desktop.events[0].clicks, 1);
}

TEST(Mouse, ButtonsFollowEarlierMovesInOrder) {
    MouseRig r;
    r.mouse.move({1, 1}, true);
    r.mouse.button(MouseEventType::leftDown, {2, 2}, MouseButton::left, 2);
    r.queue.runPending();
    r.mouse.drag({3, 3});
    r.mouse.button(MouseEventType::leftUp, {3, 3}, MouseButton::left, 2);
    r.mouse.scroll(-7);
    r.queue.runPending();
    const auto& ev = r.desktop.events;
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].kind, K::move);
    EXPECT_EQ(ev[1].kind, K::down);
    EXPECT_EQ(ev[1].p, (Point{2, 2}));
    EXPECT_EQ(ev[1].clicks, 2);
    // The drag requested before the release goes out before it.
    EXPECT_EQ(ev[2].kind, K::drag);
    EXPECT_EQ(ev[2].clicks, 1);
    EXPECT_EQ(ev[3].kind, K::up);
    EXPECT_EQ(ev[4].kind, K::scroll);
    EXPECT_EQ(ev[4].amount, -7);
}

TEST(Mouse, AMoveRequestedWhileAButtonWaitsGoesFirst) {
    MouseRig r;
    r.mouse.move({1, 1}, true);
    r.mouse.button(MouseEventType::leftDown, {2, 2}, MouseButton::left, 1);
    r.mouse.move({6, 6}, true);  // replaces the waiting move
    r.queue.runPending();
    // The waiting move kept its slot ahead of the press and took the new position, so {1, 1} is
    // not posted at all.
    ASSERT_EQ(r.desktop.events.size(), 2u);
    EXPECT_EQ(r.desktop.events[0].p, (Point{6, 6}));
    EXPECT_EQ(r.desktop.events[1].kind, K::down);
}

TEST(Mouse, WithoutPermissionMovesWarpButDragsPost) {
    MouseRig r;
    // The false flag turns the move into a warp; drag takes no such flag and is posted as an
    // event.
    r.mouse.move({4, 4}, false);
    r.queue.runPending();
    r.mouse.drag({5, 5});
    r.queue.runPending();
    ASSERT_EQ(r.desktop.events.size(), 2u);
    EXPECT_EQ(r.desktop.events[0].kind, K::warp);
    EXPECT_EQ(r.desktop.events[1].kind, K::drag);
}

TEST(Mouse, RightClickIsDownThenUpWithClickStateOne) {
    MouseRig r;
    r.mouse.move({1, 1}, true);
    r.mouse.rightClick({8, 9});
    r.queue.runPending();
    const auto& ev = r.desktop.events;
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].kind, K::rightDown);
    EXPECT_EQ(ev[2].kind, K::rightUp);
    EXPECT_EQ(ev[1].clicks, 1);  // -1 would mean the wrong button
    EXPECT_EQ(ev[2].clicks, 1);
    EXPECT_EQ(ev[2].p, (Point{8, 9}));
}

TEST(Mouse, OwnQueuePostsOnItsThread) {
    // Declared outside the inner block so that it outlives the mouse, whose destruction still
    // posts the release.
    RecordingDesktop desktop;
    {
        Mouse mouse(desktop);
        mouse.button(MouseEventType::leftDown, {1, 1}, MouseButton::left, 1);
        // Waits for the press queued before it, so the count can be read from this thread.
        mouse.queue().sync([] {});
        EXPECT_EQ(desktop.events.size(), 1u);
        mouse.button(MouseEventType::leftUp, {1, 1}, MouseButton::left, 1);
    }
    // Destroying the mouse finishes what was requested.
    EXPECT_EQ(desktop.events.size(), 2u);
}

}  // namespace
}  // namespace varrelin::test

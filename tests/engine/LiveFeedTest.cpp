/*
 * Checks that the feed behind the live display changes only when it has something new to say.
 * FeedWatch counts the changes per property while an EngineDriver plays hand frames at 30 a
 * second, so the limits per second turn into counts.
 */
#include <gtest/gtest.h>

#include <map>

#include "EngineDriver.h"

namespace varrelin::test {
namespace {

using P = LiveFeed::Property;

struct FeedWatch {
    std::map<P, int> changes;
    explicit FeedWatch(LiveFeed& f) {
        // The callback captures this, so the watch has to stay in place for as long as the feed
        // can report changes.
        f.onChange = [this](P p) { ++changes[p]; };
    }
};

TEST(LiveFeed, StartsWithItsInitialValues) {
    LiveFeed f;
    EXPECT_EQ(f.gesture, "Starting camera\u2026");
    EXPECT_EQ(f.pinchAmount, 1.0);
    EXPECT_FALSE(f.metrics);
    EXPECT_EQ(f.state, GestureState::none);
}

TEST(LiveFeed, SameLabelEveryFrameIsSentOnce) {
    EngineDriver d;
    FeedWatch w(d.e().feed());
    d.frames("point", 2);  // takes control: label "Pointing", state hover
    // Counted only after the hand has taken control, so the changes that come with that are not
    // held against the steady frames.
    const int labels = w.changes[P::gesture], states = w.changes[P::state];
    d.frames("point", 30);
    EXPECT_EQ(w.changes[P::gesture], labels);
    EXPECT_EQ(w.changes[P::state], states);
    EXPECT_EQ(d.e().feed().gesture, "Pointing");
}

TEST(LiveFeed, PinchMeterIsThrottledAndResetWhenTheHandGoes) {
    EngineDriver d;
    FeedWatch w(d.e().feed());
    d.frames("point", 4);
    // Close the fingers step by step: 0.03 of the meter per frame at 30 fps.
    const auto& th = PinchThresholds::forSensitivity(0.5);
    // The meter runs from 0 at the press threshold to 1 at one and a half times the release
    // threshold. The loop turns a wanted reading back into a finger distance with this span.
    const double span = 1.5 * th.up - th.down;
    const double palm = 0.2105;  // the fixture's palm in image heights
    int sent = 0;
    double lastSentT = -1;
    for (int i = 0; i < 20; ++i) {
        // Goes from 0.9 down to 0.33 in twenty steps, so even a reading sent a few frames late is
        // below 0.6.
        const double m = 0.9 - 0.03 * i;
        const double pinch = th.down + m * span;
        d.one(HandBuilder::pose("point").thumbToIndex(pinch * palm).build());
        if (w.changes[P::pinchAmount] > sent) {
            sent = w.changes[P::pinchAmount];
            if (lastSentT >= 0) {
                EXPECT_GT(d.t - lastSentT, 0.1);
            }
            lastSentT = d.t;
        }
    }
    // The twenty frames last about 0.67 s. With more than 0.1 s between updates only a handful
    // fit, and the bounds leave room for where the first one falls.
    EXPECT_GE(sent, 3);
    EXPECT_LE(sent, 8);
    EXPECT_LT(d.e().feed().pinchAmount, 0.6);
    ASSERT_TRUE(d.e().feed().metrics);
    const int metrics = w.changes[P::metrics];
    // Six frames without a hand set the meter back to 1 and clear the readout. The five after them
    // must not clear it again.
    d.missing(6);
    EXPECT_EQ(d.e().feed().pinchAmount, 1.0);
    EXPECT_FALSE(d.e().feed().metrics);
    d.missing(5);
    EXPECT_EQ(w.changes[P::metrics], metrics + 1);  // cleared once
}

TEST(LiveFeed, HandReadoutAtMostFiveTimesASecond) {
    EngineDriver d;
    FeedWatch w(d.e().feed());
    d.frames("point", 60);
    // Sixty frames are two seconds, so five updates a second allow ten at most.
    EXPECT_GE(w.changes[P::metrics], 8);
    EXPECT_LE(w.changes[P::metrics], 10);
    ASSERT_TRUE(d.e().feed().metrics);
    EXPECT_EQ(d.e().feed().metrics->pose, "Point");
    EXPECT_DOUBLE_EQ(d.e().feed().metrics->down, 0.2);
}

}  // namespace
}  // namespace varrelin::test

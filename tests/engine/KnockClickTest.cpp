/*
 * Sends knocks into a booted engine and checks whether each becomes a click, is refused with a
 * reason, or goes to the knock calibration. KnockDriver passes the strength to the engine as the
 * sensor would and lets all resulting work settle before anything is checked. The outcome is read
 * from the posted button events, the note in the motion feed and the log. Hand frames come first
 * in most tests, because a knock needs a recent cursor position to click at.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineDriver.h"

using namespace varrelin;
using namespace varrelin::test;
using K = PostedEvent::Kind;

namespace {

// A booted engine with touch control on, driven by knocks through the sensor's callback.
struct KnockDriver : EngineDriver {
    // Main timers are switched on because the motion tick, which moves the calibration from quiet
    // to tapping, runs on the main thread.
    KnockDriver() : EngineDriver({.mainTimers = true}) {}
    // The knock as the motion sensor hands it to the main thread, then everything it set off.
    void knock(double g) {
        e().knockSensed(g);
        // Without settling, the button events and log lines could still be waiting in a queue when
        // the test looks at them.
        h.settle();
    }
    std::string note() { return e().motionFeed().knockNote(); }
    std::vector<std::string> knockLines() { return h.logged("knock "); }
    // Lets the main thread's timers (the motion tick among them) run for a while.
    void runMainTimers(double seconds) { h.advanceTo(h.clock.now() + seconds); }
};

// The strength is passed as text since the note shows three decimals, while the log line for the
// same knock shows four: 0.050 here, 0.0500 there.
std::string ignoredNote(const char* g, const std::string& reason) {
    return std::string("Knock felt (") + g + " g) \u2014 not clicked: " + reason;
}

}  // namespace

TEST(KnockClick, KnockWhileHoveringPressesAndReleasesAtTheCursor) {
    KnockDriver d;
    d.frames("point", 8);
    ASSERT_EQ(d.state(), GestureState::hover);
    // Read before the knock, so the click is compared with the place the user was pointing at when
    // it came.
    const Point cursor = d.e().gesture().cursor();
    d.h.desktop.events.clear();

    d.knock(0.0712);
    const auto b = d.h.desktop.buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind, K::down);
    EXPECT_EQ(b[1].kind, K::up);
    EXPECT_EQ(b[0].p, cursor);
    EXPECT_EQ(b[1].p, cursor);
    EXPECT_EQ(b[0].clicks, 1);
    EXPECT_EQ(b[1].clicks, 1);
    EXPECT_FALSE(d.e().press().buttonDown());
    EXPECT_EQ(d.h.overlay.ripples.size(), 1u) << "a ripple on the ring";
    EXPECT_EQ(d.note(), "Knock \u2192 click (0.071 g)");
    ASSERT_EQ(d.knockLines().size(), 1u);
    // The log cuts the coordinates down to whole numbers, while the events carry the exact cursor.
    EXPECT_EQ(d.knockLines()[0], "knock 0.0712 g \u2192 click at " + std::to_string(int(cursor.x)) +
                                     "," + std::to_string(int(cursor.y)));
    EXPECT_TRUE(d.e().motionFeed().lastKnock());

    // The knock's click is the latest click: another knock at once is refused for it.
    d.knock(0.0712);
    EXPECT_EQ(d.h.desktop.buttons().size(), 2u);
    EXPECT_EQ(d.note(), ignoredNote("0.071", "a click just happened"));
}

TEST(KnockClick, WithoutHoverItClicksWhereTheHandWasStableRecently) {
    KnockDriver d;
    d.frames("point", 8);
    d.frames("twoFinger", 6);
    ASSERT_EQ(d.state(), GestureState::scrolling);
    // While scrolling there is no hover position, so the click must land on the last steady
    // pointing position.
    const Point stable = d.e().gesture().lastStableCursor();
    d.h.desktop.events.clear();
    d.knock(0.05);
    const auto b = d.h.desktop.buttons();
    // At least two events, not exactly two: only the first press and release are the knock's
    // concern here.
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b[0].kind, K::down);
    EXPECT_EQ(b[0].p, stable);
    EXPECT_EQ(b[1].kind, K::up);
    EXPECT_EQ(b[1].p, stable);
}

// Each reason, reached with every later check failing too, so the order is tested as well.
TEST(KnockClick, EveryRefusalReasonInOrder) {
    using Breaker = std::function<void(KnockDriver&)>;
    struct Reason {
        const char* text;
        Breaker breakIt;
    };
    // The order of this list is the order in which the engine must test its conditions. The limits
    // are inclusive: 2.0 s since the mouse, 1.0 s since a key and 0.35 s since a click still
    // refuse.
    const std::vector<Reason> reasons = {
        {"Knock to click is off", [](KnockDriver& d) { d.h.set("knockClick", "false"); }},
        {"Touch control is off", [](KnockDriver& d) { d.h.setControl(false); }},
        {"calibrating",
         [](KnockDriver& d) { EngineInternals::calibrationOpen(d.e()) = [] { return true; }; }},
        {"Varrelin has no Accessibility permission",
         [](KnockDriver& d) { d.e().control().accessibility = false; }},
        {"you're using the trackpad/mouse",
         [](KnockDriver& d) { d.h.input.emit(d.h.clock.now() - 2.0); }},  // exactly 2 s: refused
        {"you were typing", [](KnockDriver& d) { d.h.input.keyAge = 1.0; }},
        {"a click just happened",
         [](KnockDriver& d) {
             EngineInternals::press(d.e()).noteSyntheticClick(d.h.clock.now() - 0.35);
         }},
        {"point at the screen first", [](KnockDriver&) {}},  // no hand was ever seen
    };
    for (size_t k = 0; k < reasons.size(); ++k) {
        KnockDriver d;
        // Breaks reason k and all later ones but none before it, so the engine reports k only if
        // it checks it first. For the last entry, nothing is broken except that no hand was seen.
        for (size_t j = k; j < reasons.size(); ++j) reasons[j].breakIt(d);
        d.knock(0.05);
        EXPECT_TRUE(d.h.desktop.buttons().empty()) << reasons[k].text;
        EXPECT_EQ(d.note(), ignoredNote("0.050", reasons[k].text));
        const auto lines = d.knockLines();
        ASSERT_EQ(lines.size(), 1u) << reasons[k].text;
        EXPECT_EQ(lines[0], std::string("knock 0.0500 g ignored: ") + reasons[k].text);
        EXPECT_TRUE(d.e().motionFeed().lastKnock()) << "every knock felt is shown";
    }
}

TEST(KnockClick, TimeLimitsAreStrictAndJustPastThemTheKnockClicks) {
    struct Case {
        const char* what;
        std::function<void(KnockDriver&)> setUp;
    };
    // Each case lies 1 ms beyond a limit that the previous test hits exactly, so the two together
    // pin down both the value and which side the boundary belongs to.
    const Case cases[] = {
        {"mouse 2.001 s ago", [](KnockDriver& d) { d.h.input.emit(d.h.clock.now() - 2.001); }},
        {"key 1.001 s ago", [](KnockDriver& d) { d.h.input.keyAge = 1.001; }},
        {"click 0.351 s ago",
         [](KnockDriver& d) {
             EngineInternals::press(d.e()).noteSyntheticClick(d.h.clock.now() - 0.351);
         }},
    };
    for (const auto& c : cases) {
        KnockDriver d;
        d.frames("point", 8);
        d.h.desktop.events.clear();
        // Applied after the pointing frames, because those move the clock and would add to the
        // ages set here.
        c.setUp(d);
        d.knock(0.09);
        EXPECT_EQ(d.h.desktop.buttons().size(), 2u) << c.what;
    }
}

TEST(KnockClick, HandLostForMoreThanTwoSecondsRefuses) {
    KnockDriver d;
    d.frames("point", 8);
    d.missing(90);  // three seconds without a hand
    // The hand has to be out of hover, otherwise the knock would click at the live cursor instead
    // of judging the age of the last stable one.
    ASSERT_NE(d.state(), GestureState::hover);
    d.h.desktop.events.clear();
    d.knock(0.05);
    EXPECT_TRUE(d.h.desktop.buttons().empty());
    EXPECT_EQ(d.note(), ignoredNote("0.050", "point at the screen first"));
}

TEST(KnockClick, SecondKnockSoonAfterIsRefusedAndWithinTheIntervalItDoubleClicks) {
    KnockDriver d;
    d.frames("point", 8);
    d.h.desktop.events.clear();
    d.knock(0.05);
    // 0.3 s is inside the 0.35 s block that follows any click.
    d.h.advanceTo(d.h.clock.now() + 0.3);
    d.knock(0.05);
    EXPECT_EQ(d.h.desktop.count(K::down), 1u);
    EXPECT_EQ(d.note(), ignoredNote("0.050", "a click just happened"));

    d.h.advanceTo(d.h.clock.now() + 0.1);  // 0.4 s after the first, within the 0.5 s interval
    // The refused knock must not count as a click. If it did, this one, coming 0.1 s after it,
    // would be refused too instead of completing the double click.
    d.knock(0.06);
    const auto downs = d.h.desktop.ofKind(K::down);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1].clicks, 2) << "two knocks at one spot make a double click";
    EXPECT_EQ(d.h.desktop.ofKind(K::up).back().clicks, 2);
}

TEST(KnockClick, PinchPressBlocksAKnockRightAfterIt) {
    KnockDriver d;
    d.frames("point", 8);
    // The pinch presses and the two pointing frames after it release. At 30 frames a second that
    // takes well under 0.35 s, so the block applies to clicks made by hand as well.
    d.frames("pinch", 2);
    d.frames("point", 2);
    ASSERT_EQ(d.h.desktop.count(K::down), 1u);
    d.knock(0.05);
    EXPECT_EQ(d.h.desktop.count(K::down), 1u);
    EXPECT_EQ(d.note(), ignoredNote("0.050", "a click just happened"));
}

TEST(KnockClick, QuietPhaseDropsTheKnockEntirelyAndTappingCollectsIt) {
    KnockDriver d;
    d.frames("point", 8);
    d.h.desktop.events.clear();
    // In the quiet phase a knock must leave no trace at all: no time, no note, no log line and no
    // collected peak.
    d.e().startKnockCalibration();
    d.knock(0.2);
    EXPECT_FALSE(d.e().motionFeed().lastKnock()) << "not even the time of the knock";
    EXPECT_EQ(d.note(), MotionFeed::initialKnockNote);
    EXPECT_TRUE(d.knockLines().empty());
    EXPECT_TRUE(d.e().knockCalibration().peaks().empty());

    // Past the quiet time the motion tick moves on to tapping; taps are collected, not clicked.
    d.runMainTimers(1.6);
    // 1.6 s is just past the 1.5 s quiet time. From here a knock counts as a tap and still must
    // not click.
    ASSERT_TRUE(d.e().knockCalibration().phase().is(KnockCalib::Kind::tapping));
    d.knock(0.04);
    EXPECT_EQ(d.e().knockCalibration().phase(), KnockCalib::tapping(1));
    EXPECT_EQ(d.e().motionFeed().knockCalib(), KnockCalib::tapping(1));
    EXPECT_TRUE(d.e().motionFeed().lastKnock());
    EXPECT_TRUE(d.h.desktop.buttons().empty());
    EXPECT_TRUE(d.knockLines().empty());
}

TEST(KnockClick, BootSetsTheThresholdAndStartsTheMotionTickOneIntervalLater) {
    KnockDriver d;
    EXPECT_EQ(d.e().motion().threshold(), 0.016) << "the stored threshold";
    // Runs the timers without moving the clock, which shows that the first tick is scheduled and
    // not already due.
    d.h.mainQueue.runDueTimers();
    EXPECT_TRUE(d.h.logged("motion available=").empty()) << "no tick at boot itself";
    d.h.clock.advance(0.05);
    d.h.mainQueue.runDueTimers();
    ASSERT_EQ(d.h.logged("motion available=").size(), 1u);
    // The noise floor starts at 0.003 and this tick already blends in a peak of 0: 0.98 × 0.003 =
    // 0.00294, printed as 0.0029.
    EXPECT_EQ(d.h.logged("motion available=")[0],
              "motion available=0 rate=0Hz noise=0.0029 g threshold=0.0160 g");
    EXPECT_EQ(d.h.logged("timing fps=").size(), 1u);

    d.h.set("knockThreshold2", "0.05");
    EXPECT_EQ(d.e().motion().threshold(), 0.05) << "the user's change reaches the sensor at once";
}

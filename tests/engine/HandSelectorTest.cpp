/*
 * Feeds scripted frames to a HandSelector and checks which hand comes back and how many are
 * reported as ignored. Most tests build hands from one pointing pose, list them as Frame rows and
 * give them to run(), which keeps a single selector for all rows, so the track left by one row
 * affects the next and the gaps between times matter. The last two tests cover the data the
 * selector filters by: how a calibration session is reduced to a zone, palm and side, and how
 * switching the tracked hand flips a stored side.
 */
#include <gtest/gtest.h>

#include "EngineFakes.h"
#include "HandFixtures.h"
#include "common/ManualQueue.h"
#include "engine/HandSelector.h"
#include "settings/SettingsStore.h"

namespace varrelin {
namespace {

using test::HandBuilder;

constexpr double kAspect = 16.0 / 9.0;

// Pointing hands; with scale 1 the palm (wrist to middle knuckle) is 0.21 image heights.
HandSample hand(Point wrist, int chirality = 1, double scale = 1) {
    // Chirality 1 is a right hand, -1 a left one and 0 an undecided reading. Scale multiplies the
    // palm, so 0.9 gives 0.189 and 1.2 gives 0.252, which is what the largest-palm choices below
    // compare.
    return HandBuilder::pose("point").at(wrist).scale(scale).chirality(chirality).build();
}

// Both joints are dereferenced unchecked, so pass only samples that contain them.
Point knuckles(const HandSample& s) {
    return mid(*s.p(JointName::middleMCP), *s.p(JointName::indexMCP));
}

CalibrationData profile(std::optional<int> chirality, std::optional<double> palm,
                        std::optional<std::vector<double>> zone) {
    // The nine values of h form an identity matrix and are the same in every profile, so only the
    // three optional arguments make profiles differ. An argument left empty switches off its
    // filter.
    CalibrationData d;
    d.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    d.chirality = chirality;
    d.palm = palm;
    d.zone = zone;
    return d;
}

// One frame of a sequence: the hands in view, the context, and which hand (index into hands, or
// -1 for none) must come back, with the ignored count after it.
struct Frame {
    double t;
    std::vector<HandSample> hands;
    int expected;
    int ignored;
    bool gesture = false;
    bool calibActive = false;
};

void run(const std::string& name, const std::optional<CalibrationData>& mapping,
         const std::vector<Frame>& frames) {
    // One selector serves the whole sequence; a new one per frame would lose the followed hand.
    HandSelector sel;
    std::vector<int> sent;
    sel.onIgnoredChanged = [&](int n) { sent.push_back(n); };
    // Starts at 0, so a sequence whose first frames ignore nobody needs no notification.
    int lastSent = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        // The context holds a plain pointer into the caller's optional, and null stands for no
        // calibration.
        HandSelector::Context ctx{mapping ? &*mapping : nullptr, f.calibActive, f.gesture, kAspect};
        const auto got = sel.selectHand(f.hands, f.t, ctx);
        if (f.expected < 0) {
            EXPECT_FALSE(got) << name << " frame " << i;
        } else {
            // The next check dereferences got, so a missing hand has to stop here. ASSERT leaves
            // run() only; the calling test goes on with its next statement.
            ASSERT_TRUE(got) << name << " frame " << i;
            // Hands are told apart by their points, so two hands in one frame must not have
            // identical joints.
            EXPECT_EQ(got->points, f.hands[static_cast<size_t>(f.expected)].points)
                << name << " frame " << i;
        }
        EXPECT_EQ(sel.uiIgnored, f.ignored) << name << " frame " << i;
        // A notification is demanded only when the expected count differs from the last one seen.
        // Repeats of an unchanged number are not checked.
        if (f.ignored != lastSent) {
            ASSERT_FALSE(sent.empty()) << name << " frame " << i;
            EXPECT_EQ(sent.back(), f.ignored) << name << " frame " << i;
            lastSent = f.ignored;
        }
    }
}

TEST(HandSelection, WithoutCalibrationLargestPalmUnlessTheFollowedHandIsNear) {
    const HandSample small = hand({0.3, 0.8}, 1, 0.9);
    const HandSample big = hand({0.7, 0.8}, -1, 1.2);
    const HandSample smallMoved = hand({0.32, 0.79}, 1, 0.9);
    // The palms are 0.189 and 0.252. The small hand wins at 0.1 and 0.2 because it was seen first,
    // and loses at 0.7 because the track was last renewed at 0.2. With no hands in view the
    // ignored count falls back to 0.
    run("no calibration", std::nullopt,
        {
            {0.0, {small}, 0, 0},
            {0.1, {small, big}, 0, 1},       // still the followed hand
            {0.2, {smallMoved, big}, 0, 1},  // moved a little: still followed
            {0.7, {small, big}, 1, 1},       // 0.5 s later the track expired: largest wins
            {0.8, {}, -1, 0},
        });
}

TEST(HandSelection, SideFilterOnlyForFreshChoices) {
    const HandSample right = hand({0.35, 0.8}, 1);
    const HandSample left = hand({0.65, 0.8}, -1, 1.1);
    const HandSample unknown = hand({0.65, 0.8}, 0, 1.1);
    // In the first row the left hand is larger, 0.231 against 0.21, yet the right one wins: the
    // side is filtered before sizes are compared. The 1.0 s steps let any track expire, while the
    // last row follows after only 0.1 s.
    run("right calibrated", profile(1, std::nullopt, std::nullopt),
        {
            {0.0, {left, right}, 1, 1},
            {1.0, {left}, -1, 1},    // a fresh choice never takes the other side
            {2.0, {unknown}, 0, 0},  // undecided readings pass
            {2.1, {left}, 0, 0},     // tracked: near its knuckles, side not checked
        });
    // A side of 0 and a missing side both mean no side filter, so the larger left hand at index 1
    // wins and the right one is counted as ignored.
    run("side 0", profile(0, std::nullopt, std::nullopt), {{0.0, {right, left}, 1, 1}});
    run("side absent", profile(std::nullopt, std::nullopt, std::nullopt),
        {{0.0, {right, left}, 1, 1}});
}

TEST(HandSelection, GestureInProgressIsNeverHandedOver) {
    const HandSample followed = hand({0.3, 0.8});
    const HandSample other = hand({0.75, 0.75}, 1, 1.2);
    // While a gesture runs, a frame without the followed hand yields nothing instead of the other
    // hand. At 0.3 the followed hand is taken back although it was last seen at 0.0. At 0.8 it has
    // been gone for 0.5 s, so even a running gesture no longer blocks a new choice.
    run("dragging", std::nullopt,
        {
            {0.0, {followed}, 0, 0},
            {0.1, {other}, -1, 0, true},  // untouched count and track
            {0.2, {other}, -1, 0, true},
            {0.3, {followed, other}, 0, 1, true},  // the followed hand is back
            {0.8, {other}, 0, 0, true},            // track expired after 0.4 s
        });
    // The same two hands without a gesture: the other one is taken over at once, 0.1 s later.
    run("idle", std::nullopt,
        {
            {0.0, {followed}, 0, 0},
            {0.1, {other}, 0, 0},
        });
}

TEST(HandSelection, PalmAndZoneFilters) {
    // Palm 0.21: the calibrated palm 0.42 makes it 0.5x, below 0.55x.
    const HandSample half = hand({0.5, 0.8}, 1, 1);
    const HandSample fits = hand({0.5, 0.8}, 1, 2);
    // The first hand has palm 0.42, a ratio of exactly 1. The second comes 0.1 s later, before the
    // track can expire, and is still rejected and counted.
    run("half palm ignored even when tracked", profile(1, 0.42, std::nullopt),
        {
            {0.0, {fits}, 0, 0},
            {0.1, {half}, -1, 1},
        });
    // Here the palm is 0.42 against a calibrated 0.1, a ratio of 4.2.
    run("palm too large", profile(1, 0.1, std::nullopt), {{0.0, {fits}, -1, 1}});

    // Zone width 0.1 is widened by 0.08 each side (not 0.045): x from 0.32 to 0.58.
    const std::vector<double> zone{0.4, 0.3, 0.1, 0.2};
    struct Case {
        const char* name;
        Point knuckles;  // where the hand's knuckle midpoint goes
        bool passes;
    };
    const HandSample probe = hand({0.5, 0.8});
    const Point k0 = knuckles(probe);
    // Moving a hand shifts all its joints alike, so this offset holds for every case below and
    // tells where the tip lands once the knuckles are placed.
    const Point tipOffset = *probe.p(JointName::indexTip) - k0;
    // The tip sits 0.11 above the knuckles. The widened box is x 0.32..0.58, y 0.21..0.59.
    ASSERT_NEAR(tipOffset.y, -0.11, 1e-12);
    // The height 0.2 gets a margin of 0.09 and the width 0.1 the minimum of 0.08. Knuckles at y
    // 0.25 put the tip at 0.14, above the box, and the hand still passes. Knuckles at 0.72 put the
    // tip at 0.61, just past 0.59, so neither point is inside.
    const Case cases[] = {
        {"knuckles inside, tip above the box", {0.45, 0.25}, true},
        {"knuckles and tip inside", {0.45, 0.4}, true},
        {"just inside the widened left edge", {0.321, 0.4}, true},
        {"left of the widened edge", {0.318, 0.4}, false},
        {"right of the widened edge", {0.6, 0.4}, false},
        {"below the widened box", {0.45, 0.72}, false},
        {"far away", {0.9, 0.9}, false},
    };
    for (const Case& c : cases) {
        const HandSample h = hand(Point{0.5, 0.8} + (c.knuckles - k0));
        run(c.name, profile(0, std::nullopt, zone),
            {{0.0, {h}, c.passes ? 0 : -1, c.passes ? 0 : 1}});
    }
}

TEST(HandSelection, NoProfileWhileCalibrating) {
    // This hand fails all three filters: wrong side, palm 0.105 against 0.42, and far outside the
    // zone. It is accepted in the first frame only because an active calibration sets the profile
    // aside. One second later the track has expired and the profile applies again.
    const HandSample left = hand({0.5, 0.8}, -1, 0.5);
    run("calibrating", profile(1, 0.42, std::vector<double>{0.0, 0.0, 0.1, 0.1}),
        {{0.0, {left}, 0, 0, false, true}, {1.0, {left}, -1, 1, false, false}});
}

TEST(HandSelection, SamplesMissingCoreJointsAreNotCandidates) {
    HandSample weak = hand({0.5, 0.8});
    weak.set(JointName::indexTip, {0.5, 0.5}, 0.25f);
    HandSample noLittle = hand({0.3, 0.8}, 1, 1.0);
    noLittle.confidence[static_cast<size_t>(JointName::littleMCP)] = 0.1f;
    // A hand with a weak index tip is not even counted as ignored, hence 0 in both frames. A weak
    // little knuckle does not disqualify a hand.
    run("weak index tip", std::nullopt, {{0.0, {weak}, -1, 0}, {0.1, {weak, noLittle}, 1, 0}});
}

TEST(HandProfile, ZonePalmAndSide) {
    CalibSession s = CalibSession::make(CalibMode::trackpad);
    s.captured = {{0.3, 0.4}, {0.7, 0.35}, {0.72, 0.6}, {0.28, 0.62}};
    s.palms = {0.2, 0.1, 0.3, 0.4};
    const HandProfile p = handProfile(s);
    // The zone is x, y, width and height of the box around the captured points: x runs from 0.28
    // to 0.72 and y from 0.35 to 0.62, giving 0.44 by 0.27. The size is asserted first because the
    // elements are indexed next.
    ASSERT_EQ(p.zone.size(), 4u);
    EXPECT_DOUBLE_EQ(p.zone[0], 0.28);
    EXPECT_DOUBLE_EQ(p.zone[1], 0.35);
    EXPECT_NEAR(p.zone[2], 0.44, 1e-12);
    EXPECT_NEAR(p.zone[3], 0.27, 1e-12);
    EXPECT_EQ(p.palm, 0.3);  // upper median
    s.palms.clear();
    EXPECT_FALSE(handProfile(s).palm);

    struct Case {
        std::vector<int> readings;
        int side;
    };
    // Readings are summed, and a side needs enough of them and a clear majority. Six readings
    // summing to 4 decide, as do five summing to -3, but four unanimous ones are too few. Three
    // times the sum is weighed against the number of readings, undecided ones included.
    const Case cases[] = {
        {{1, 1, 1, 1, 1, -1}, 1},
        {{1, 1, 1, 1}, 0},
        {{1, 1, 1, 1, 1, 1, -1, -1, -1, 0}, 0},  // ten summing to 3: 9 < 10
        {{-1, -1, -1, -1, 1}, -1},
        {{1, 1, -1, -1, 1, -1}, 0},
    };
    for (const Case& c : cases) {
        s.chiralities = c.readings;
        EXPECT_EQ(handProfile(s).chirality, c.side) << c.readings.size();
    }
}

TEST(SwitchTrackedHand, NegatesADecidedSideAndStoresIt) {
    ManualClock clock;
    ManualQueue engine(clock);
    test::FakeDisplay display({1000, 1000});
    PointerMapping mapping(display);
    MemorySettingsStore store;
    StoredCalibration stored(store, engine, mapping);

    switchTrackedHand(stored);  // no calibration: nothing
    EXPECT_FALSE(stored.calibration());
    EXPECT_FALSE(store.contains("calibration"));

    struct Case {
        std::optional<int> side;
        std::optional<int> after;
    };
    for (const Case c : {Case{-1, 1}, Case{1, -1}, Case{0, 0}, Case{std::nullopt, std::nullopt}}) {
        stored.set(profile(c.side, 0.2, std::nullopt));
        // Setting the profile may have written the key already, so it is removed to let the later
        // check see writes by the switch alone.
        store.remove("calibration");  // only a switch that changes something writes again
        switchTrackedHand(stored);
        EXPECT_EQ(stored.calibration()->chirality, c.after);
        EXPECT_EQ(store.contains("calibration"), c.side.value_or(0) != 0);
        // The stored calibration changes at once, but the pointer mapping is updated through the
        // engine queue and shows the new side only after the queue has run.
        engine.runPending();
        EXPECT_EQ(mapping.mapping->chirality, c.after);
    }
}

}  // namespace
}  // namespace varrelin

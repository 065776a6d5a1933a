// Dwell to click: the decision alone, then whole gestures through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "EngineDriver.h"
#include "engine/Dwell.h"
#include "settings/Settings.h"

namespace varrelin::test {
namespace {

using K = PostedEvent::Kind;

struct DwellFixture {
    MemorySettingsStore store;
    Settings settings{store};
    Dwell dwell{settings};
    double lastClickT = -1;
    DwellFixture() {
        settings.load();
        settings.set(settings.dwellClick, true);
    }
    // Steps from t0 every 1/30 s with the pointer shown along `path` and the hand pointing there
    // too, or along `hand` where given; returns the clicks with their step and position.
    std::vector<std::pair<size_t, Point>> run(const std::vector<Point>& path, double t0 = 10,
                                              const std::vector<Point>& hand = {}) {
        std::vector<std::pair<size_t, Point>> clicks;
        for (size_t i = 0; i < path.size(); ++i) {
            const Point h = hand.empty() ? path[i] : hand[i];
            if (auto at = dwell.step(h, path[i], t0 + i / 30.0, lastClickT))
                clicks.emplace_back(i, *at);
        }
        return clicks;
    }
};

std::vector<Point> still(Point p, int n) {
    return std::vector<Point>(static_cast<size_t>(n), p);
}

// The first point is the start itself, so n points cover n - 1 steps.
std::vector<Point> line(Point from, Point step, int n) {
    std::vector<Point> out;
    for (int i = 0; i < n; ++i) out.push_back(from + step * i);
    return out;
}

std::vector<Point> operator+(std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Dwell, ClicksOnceUnderThePointerAndAgainOnlyAfterTheHandLeft) {
    const Point a{400, 300};
    const Point shaky{a.x + 7, a.y - 6};  // within the 12 point radius
    struct Case {
        const char* what;
        std::vector<Point> path;
        size_t clicks;
        size_t restsFrom = 0;  // the dwell that clicks first begins at this step
        std::vector<Point> hand{};
    };
    const Case cases[] = {
        {"short of the time", still(a, 23), 0},
        {"held for the time", still(a, 26), 1},
        {"trembling within the radius", still(a, 12) + still(shaky, 14), 1},
        {"three times the time", still(a, 75), 1},
        {"out and back", still(a, 30) + still({a.x + 40, a.y}, 3) + still(a, 30), 2},
        {"slow drift past the radius", line(a, {0.6, 0}, 150), 0},
        {"just outside, then resting there", still(a, 10) + still({a.x + 13, a.y}, 26), 1, 10},
        {"the pointer held at the edge, the hand moving on", still(a, 60), 0, 0,
         line(a, {3, 0}, 60)},
        {"the hand held beyond the edge", still(a, 30), 1, 0, still({a.x + 50, a.y}, 30)},
    };
    for (const Case& c : cases) {
        DwellFixture f;
        const auto clicks = f.run(c.path, 10, c.hand);
        ASSERT_EQ(clicks.size(), c.clicks) << c.what;
        if (!clicks.empty()) {
            const auto [step, at] = clicks[0];
            EXPECT_EQ(at, c.path[step]) << c.what << ": where the pointer is shown";
            EXPECT_GE((step - c.restsFrom) / 30.0, 0.8 - 1e-9) << c.what;
        }
    }
}

TEST(Dwell, CancelRestartsAndAnyOtherClickHoldsItOff) {
    const Point a{100, 100};
    DwellFixture f;
    f.run(still(a, 20));
    // The twentieth point was stepped at 10 + 19/30, so 0.63 s of the 0.8 s have passed.
    EXPECT_GT(f.dwell.progress(10 + 19.0 / 30), 0.5);
    f.dwell.cancel();
    EXPECT_EQ(f.dwell.progress(10 + 20.0 / 30), 0);
    // A full dwell time counts from the first pointing frame after the cancel.
    EXPECT_TRUE(f.run(still(a, 24), 11).empty());
    // The 24 points before ended at 11 + 23/30 = 11.77, short of the dwell time; at 11.81 the same
    // dwell has lasted 0.81 s.
    EXPECT_EQ(f.run(still(a, 1), 11.81).size(), 1u);

    // A pinch or knock click at the pointer: resting there never dwell-clicks it again.
    DwellFixture g;
    g.run(still(a, 10));
    // The click falls at the time of the last of the ten steps, in the middle of a dwell that
    // began at 10. The 90 steps that follow last about 3 s, several dwell times, yet must stay
    // without a click until the pointer has moved away.
    g.lastClickT = 10.3;
    EXPECT_TRUE(g.run(still(a, 90), 10.34).empty());
    EXPECT_EQ(g.run(still({a.x, a.y + 30}, 26), 14).size(), 1u) << "elsewhere it dwells again";
}

TEST(Dwell, ArcFillsToTheClickAndSettingsStayInTheWindowRange) {
    DwellFixture f;
    const Point a{50, 50};
    f.run(still(a, 1));
    double last = 0;
    // Only one point was stepped, so progress has to follow from the time asked about and must not
    // fall as that time grows.
    for (double dt = 0; dt <= 0.8; dt += 0.05) {
        const double p = f.dwell.progress(10 + dt);
        EXPECT_GE(p, last) << dt;
        last = p;
    }
    EXPECT_EQ(f.dwell.progress(10.1), 0) << "no arc for a pointer passing by";
    EXPECT_NEAR(f.dwell.progress(10.8), 1, 1e-9);

    f.settings.set(f.settings.dwellClick, false);
    // The dwell begun above was not cancelled, so switching the setting off must by itself hide
    // the arc.
    EXPECT_EQ(f.dwell.progress(10.5), 0);

    // Values outside 0.3 to 2.0 seconds are brought to the nearer end when read, so a stored 0 or
    // -5 cannot cause instant clicks. The radius is held to 4 to 40 in the same way.
    const std::pair<double, double> seconds[] = {{0, 0.3}, {-5, 0.3}, {1.1, 1.1}, {60, 2.0}};
    for (const auto& [set, used] : seconds) {
        f.settings.set(f.settings.dwellSeconds, set);
        EXPECT_EQ(f.dwell.seconds(), used) << set;
    }
    const std::pair<double, double> radii[] = {{0, 4}, {20, 20}, {1e9, 40}};
    for (const auto& [set, used] : radii) {
        f.settings.set(f.settings.dwellRadius, set);
        EXPECT_EQ(f.dwell.radius(), used) << set;
    }
}

// Whole gestures: the engine with a still pointing hand and what interrupts it.
struct Scenario {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Step> steps;
    size_t clicks;  // left button downs posted, each with its up and each a single click
    std::optional<size_t> dwellClicks{};  // how many of them the dwell made; none: all
};

const std::vector<std::pair<std::string, std::string>> kOn = {{"dwellClick", "true"}};
// From the middle of the screen to near its right edge; a drift of 0.002 a frame then carries the
// fingertip past the edge after 15 frames.
const Step kToTheEdge{"point", 10, {0.03, 0}};

const std::vector<Scenario> kScenarios = {
    // 30 frames a second: control is taken on the second pointing frame, the dwell is 24 more.
    {"StillPointingClicksOnce", kOn, {{"point", 30}}, 1},
    {"ThreeTimesTheDwellStillOnce", kOn, {{"point", 2 + 72 + 10}}, 1},
    {"OffByDefault", {}, {{"point", 90}}, 0},
    {"MovedOutAndBackClicksAgain",
     kOn,
     {{"point", 30}, {"point", 4, {0.02, 0}}, {"point", 4, {-0.02, 0}}, {"point", 30}},
     2},
    {"SlowDriftNeverClicks", kOn, {{"point", 4}, {"point", 120, {0.0015, 0}}}, 0},
    // Within a wide area the pointer drifts on while the dwell fills: the click is where the
    // pointer has come to, not where the dwell began.
    {"DriftWithinTheAreaClicksUnderThePointer",
     {{"dwellClick", "true"}, {"dwellRadius", "40"}},
     {{"point", 4}, {"point", 30, {0.0008, 0}}},
     1},
    // The screen's edge holds the pointer while the hand moves on past it.
    {"MovingOnPastTheScreenEdgeNeverClicks", kOn, {kToTheEdge, {"point", 45, {0.002, 0}}}, 0},
    {"HeldStillPastTheScreenEdgeClicks",
     kOn,
     {kToTheEdge, {"point", 25, {0.002, 0}}, {"point", 30}},
     1},
    {"PinchDuringTheDwellClicksOnlyThePinch",
     kOn,
     {{"point", 15}, {"pinch", 2}, {"point", 90}},
     1,
     0},
    // The thumb closing on the index finger holds the pointer on the knuckles; the dwell would
    // complete while the pinch is on its way.
    {"APinchApproachingClicksOnlyThePinch",
     kOn,
     {{"point", 18}, {"point", 12, {}, {{0.15, 0.06}}}, {"pinch", 3}, {"point", 10}},
     1,
     0},
    {"APinchRightAfterADwellClickIsNoDoubleClick",
     kOn,
     {{"point", 28}, {"pinch", 3}, {"point", 10}},
     2,
     1},
    {"RestStartsAfresh", kOn, {{"point", 15}, {"openPalm", 8}, {"point", 15}}, 0},
    {"RestThenAFullDwell", kOn, {{"point", 15}, {"openPalm", 8}, {"point", 30}}, 1},
    {"ScrollStartsAfresh", kOn, {{"point", 15}, {"twoFinger", 6}, {"point", 15}}, 0},
    {"LostHandStartsAfresh", kOn, {{"point", 15}, {"none", 6}, {"point", 20}}, 0},
    {"LostHandThenAFullDwell", kOn, {{"point", 15}, {"none", 6}, {"point", 30}}, 1},
    {"RealMouseStartsAfresh", kOn, {{"point", 15}, {"mouse"}, {"point", 46 + 15}}, 0},
    {"RealMouseThenAFullDwell", kOn, {{"point", 15}, {"mouse"}, {"point", 46 + 30}}, 1},
    {"TypingStartsAfresh",
     kOn,
     {{"point", 15}, {"type"}, {"point", 5}, {"typed"}, {"point", 20}},
     0},
    {"TypingThenAFullDwell",
     kOn,
     {{"point", 15}, {"type"}, {"point", 5}, {"typed"}, {"point", 30}},
     1},
    {"ControlOffStartsAfresh", kOn, {{"point", 15}, {"off"}, {"on"}, {"point", 15}}, 0},
    {"ControlOffAWhileStartsAfresh",
     kOn,
     {{"point", 15}, {"off"}, {"point", 5}, {"on"}, {"point", 15}},
     0},
    {"DwellSwitchedOffAndOnStartsAfresh",
     kOn,
     {{"point", 15}, {"dwellClick=false"}, {"point", 5}, {"dwellClick=true"}, {"point", 15}},
     0},
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class DwellScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DwellScenario, PostsTheExpectedClicks) {
    const Scenario& s = GetParam();
    EngineDriver d;
    for (const auto& [k, v] : s.settings) d.h.set(k, v);
    d.play(s.steps);
    d.h.advanceTo(d.t + 0.3);
    EXPECT_EQ(d.h.desktop.count(K::down), s.clicks);
    EXPECT_EQ(d.h.desktop.count(K::up), s.clicks);
    for (const auto& b : d.h.desktop.buttons()) EXPECT_EQ(b.clicks, 1);
    EXPECT_EQ(d.h.logged("dwell click at").size(), s.dwellClicks.value_or(s.clicks));
    // Every click lands where the pointer was shown (the pointer does not jump for it).
    EXPECT_LE(farthestPressFromShown(d.h.desktop.events), 1.0);
}

// The scenario names become part of the test names, where GoogleTest requires them to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, DwellScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DwellEngine, ClickIsAtTheRestingPointerWithRippleAndTheArcFills) {
    EngineDriver d;
    d.h.set("dwellClick", "true");
    // Twenty frames are fewer than the 26 that a click needs, so the ring is seen filling before
    // anything is pressed; the ten frames below carry the dwell past its end.
    d.frames("point", 20);
    d.h.settle();
    double arc = 0;
    for (const auto& u : d.h.overlay.updates) arc = std::max(arc, u.hold);
    EXPECT_GT(arc, 0.5) << "the ring shows the dwell filling";
    d.frames("point", 10);
    d.h.advanceTo(d.t + 0.2);
    const auto downs = d.h.desktop.ofKind(K::down);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_LT(hypot(downs[0].p - d.e().gesture().cursor()), 1.0);
    EXPECT_EQ(d.h.desktop.ofKind(K::up)[0].p, downs[0].p);
    ASSERT_EQ(d.h.overlay.ripples.size(), 1u);
    EXPECT_EQ(d.h.overlay.ripples[0].p, downs[0].p);
    EXPECT_EQ(d.h.overlay.updates.back().hold, 0) << "the arc is gone after the click";
}

TEST(DwellEngine, WithControlOffNothingDwells) {
    EngineHarness::Options o;
    o.control = false;
    EngineDriver d(o);
    d.h.set("dwellClick", "true");
    // More than twice the frames that click with control on, so the empty desktop is not for want
    // of time.
    d.frames("point", 60);
    d.h.settle();
    EXPECT_TRUE(d.h.desktop.events.empty());
    for (const auto& u : d.h.overlay.updates) EXPECT_EQ(u.hold, 0);
}

}  // namespace
}  // namespace varrelin::test

// Recorded hands drive a real window through varrelin-replay on a private X server (or, built as
// test_e2e_wlroots, on one headless sway through the wlroots virtual pointer; as test_e2e_gnome,
// on one headless mutter through GNOME's remote desktop; as test_e2e_kwin, on one headless KWin
// through its fake input): each scenario
// checks what the window received (clicks, toggles, slider and list positions, raw button and
// wheel events), not only what the replay says it posted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "E2eDesktop.h"
#include "platform/WheelClicks.h"

using namespace varrelin;
using varrelin::test::E2eDesktop;
using varrelin::test::HandScript;
using varrelin::test::inside;
using varrelin::test::MouseRecord;

using namespace std::chrono_literals;

namespace {

constexpr double kFrame = 1.0 / HandScript::fps;

#if defined(VARRELIN_E2E_WLROOTS)
constexpr auto kSession = varrelin::test::E2eSession::wlroots;
#elif defined(VARRELIN_E2E_GNOME)
constexpr auto kSession = varrelin::test::E2eSession::gnome;
#elif defined(VARRELIN_E2E_KWIN)
constexpr auto kSession = varrelin::test::E2eSession::kwin;
#else
constexpr auto kSession = varrelin::test::E2eSession::x11;
#endif

class E2e : public ::testing::Test {
  protected:
    void start(bool accessibility = false) {
        desk = std::make_unique<E2eDesktop>(accessibility, kSession);
        ASSERT_EQ(desk->error(), "");
    }
    Point centre(const std::string& name) const { return desk->control(name).center(); }

    std::unique_ptr<E2eDesktop> desk;
};

std::string describe(const E2eDesktop::Replay& r) {
    return "client received:\n" + r.client.dump() + "replay stderr:\n" + r.err;
}

double distance(Point a, Point b) {
    return hypot(a - b);
}

// A file in the temporary folder, removed at the end.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/varrelin-e2e-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) close(fd);
        std::ofstream(path) << content;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace

TEST_F(E2e, PointerReachesATarget) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect ok = desk->control("ok");
    const Point from{1000, 200};
    ASSERT_FALSE(inside(from, ok));
    HandScript script;
    script.hold("point", from, 0.3)
        .move("point", from, ok.center(), 0.5)
        .hold("point", ok.center(), 0.5);
    const auto r = desk->replay(script);
    ASSERT_EQ(r.status, 0) << r.err;

    const auto moves = r.client.mouse("move");
    ASSERT_FALSE(moves.empty()) << describe(r);
    // The window saw the pointer on its way in and then over the button, where it came to rest
    // within the smoothing's trailing distance of the aimed point.
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(),
                            [&](const MouseRecord& m) { return !inside(m.p, ok); }));
    EXPECT_TRUE(inside(moves.back().p, ok)) << describe(r);
    EXPECT_LE(distance(moves.back().p, ok.center()), 13);
    for (const auto& m : moves) EXPECT_EQ(m.button, "none");
    EXPECT_EQ(r.client.count("press"), 0u) << describe(r);
}

TEST_F(E2e, PinchClicksTheButtonUnderThePointer) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect ok = desk->control("ok");
    HandScript script;
    script.hold("point", ok.center(), 0.5)
        .hold("pinch", ok.center(), 0.15)
        .hold("point", ok.center(), 0.4);
    const auto r = desk->replay(script);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.client.linesStarting("clicked"), std::vector<std::string>{"clicked ok"})
        << describe(r);
    const auto presses = r.client.mouse("press"), releases = r.client.mouse("release");
    ASSERT_EQ(presses.size(), 1u) << describe(r);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(presses[0].button, "left");
    EXPECT_LE(distance(presses[0].p, ok.center()), 1.5);
    EXPECT_EQ(releases[0].p, presses[0].p);
    EXPECT_EQ(r.events("down").size(), 1u);
}

TEST_F(E2e, DwellingClicksTheButtonOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect ok = desk->control("ok");
    // Resting on the button for three dwell times: one click, no pinch.
    HandScript script;
    script.hold("point", ok.center(), 2.6);
    const auto r =
        desk->replay(script, {"--set", "dwellClick=true", "--set", "snapToButtons=false"});
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.client.linesStarting("clicked"), std::vector<std::string>{"clicked ok"})
        << describe(r);
    const auto presses = r.client.mouse("press"), releases = r.client.mouse("release");
    ASSERT_EQ(presses.size(), 1u) << describe(r);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(presses[0].button, "left");
    EXPECT_TRUE(inside(presses[0].p, ok));
    EXPECT_EQ(releases[0].p, presses[0].p);
    EXPECT_NE(r.err.find("dwell click at"), std::string::npos) << r.err;
}

TEST_F(E2e, TwoQuickPinchesAreADoubleClick) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Point at = centre("dblarea");
    HandScript script;
    script.hold("point", at, 0.5)
        .hold("pinch", at, 2 * kFrame)
        .hold("point", at, 2 * kFrame)
        .hold("pinch", at, 2 * kFrame)
        .hold("point", at, 0.4);
    const auto r = desk->replay(script);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.client.count("doubleclick dblarea"), 1u) << describe(r);
    const auto presses = r.client.mouse("press");
    ASSERT_EQ(presses.size(), 2u) << describe(r);
    EXPECT_EQ(presses[0].p, presses[1].p);
    EXPECT_EQ(r.client.mouse("dblclick").size(), 1u);
    // The engine counted the second press as the second click of a double click.
    const auto downs = r.events("down");
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1]["clicks"], 2);
}

TEST_F(E2e, PinchAndMoveDragsTheSliderHandle) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect handle = desk->control("slider-handle"), slider = desk->control("slider");
    const int before = desk->state("slider");
    const double dx = 120;
    const Point from = handle.center(), to = from + Point{dx, 0};
    HandScript script;
    script.hold("point", from, 0.5)
        .hold("pinch", from, 0.2)
        .move("pinch", from, to, 0.5)
        .hold("pinch", to, 0.3)
        .hold("point", to, 0.4);
    const auto r = desk->replay(script);
    ASSERT_EQ(r.status, 0) << r.err;

    const auto presses = r.client.mouse("press");
    ASSERT_EQ(presses.size(), 1u) << describe(r);
    EXPECT_TRUE(inside(presses[0].p, handle));
    const auto releases = r.client.mouse("release");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_NEAR(releases[0].p.x - presses[0].p.x, dx, 3);
    const auto moves = r.client.mouse("move");
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(),
                            [](const MouseRecord& m) { return m.button == "left"; }));

    // The handle followed the pointer: the value rose step by step (the glide may run a point
    // past the hand and back), by the share of the groove moved.
    const auto values = r.client.values("slider", "slider");
    ASSERT_FALSE(values.empty()) << describe(r);
    int highest = before;
    for (int v : values) {
        EXPECT_GE(v, highest - 1) << describe(r);
        highest = std::max(highest, v);
    }
    const double expected = dx / (slider.width - handle.width) * 100;
    EXPECT_NEAR(values.back() - before, expected, 4) << describe(r);
}

// A button arrives where the pointer was posted with it: right after a long glide of moves at the
// glide's own pace (120 a second), after a short one, and after a single move. The pointer is one
// device for the whole test, as the application's is for its session.
TEST_F(E2e, APressRightAfterAGlideLandsWhereItWasPosted) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Clicks in the text area only place its caret.
    const Rect text = desk->control("text");
    const Point spot = text.center();
    const Point off{text.width / 4, text.height / 4};
    struct Glide {
        Point from, to;
        int ticks;                       // moves, 120 a second
        std::chrono::milliseconds hold;  // still at `to` before the press
    };
    const std::vector<Glide> glides = {
        {{1800, 100}, spot, 120, 0ms},
        {{1800, 100}, spot - off, 1, 100ms},
        {{200, 1000}, spot + off, 12, 0ms},
        {{1500, 900}, spot + Point{off.x, -off.y}, 1, 500ms},
        {{300, 200}, spot - Point{off.x, -off.y}, 120, 100ms},
    };
    auto pointer = desk->newPointer();
    ASSERT_TRUE(pointer);
    const auto log = desk->received([&] {
        for (const Glide& g : glides) {
            for (int i = 1; i <= g.ticks; ++i) {
                const double k = 1 - std::pow(1 - double(i) / g.ticks, 3);  // eases out
                pointer->postMouse(MouseEventType::moved, g.from + (g.to - g.from) * k,
                                   MouseButton::left, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 120));
            }
            std::this_thread::sleep_for(g.hold);
            pointer->postMouse(MouseEventType::leftDown, g.to, MouseButton::left, 1);
            std::this_thread::sleep_for(100ms);
            pointer->postMouse(MouseEventType::leftUp, g.to, MouseButton::left, 1);
            std::this_thread::sleep_for(600ms);  // no double click
        }
        // Ending the device's session waits until the desktop has taken in everything it posted.
        pointer.reset();
    });
    ASSERT_TRUE(log);
    const auto presses = log->mouse("press"), releases = log->mouse("release");
    ASSERT_EQ(presses.size(), glides.size()) << log->dump();
    ASSERT_EQ(releases.size(), glides.size()) << log->dump();
    for (size_t i = 0; i < glides.size(); ++i) {
        EXPECT_LE(distance(presses[i].p, glides[i].to), 1) << log->dump();
        EXPECT_LE(distance(releases[i].p, glides[i].to), 1) << log->dump();
    }
}

TEST_F(E2e, HeldPinchRightClicksTheTextArea) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect text = desk->control("text");
    HandScript script;
    script.hold("point", text.center(), 0.5)
        .hold("pinch", text.center(), 1.6)
        .hold("point", text.center(), 0.4);
    const auto r = desk->replay(script, {"--set", "rightClickHold=true"});
    ASSERT_EQ(r.status, 0) << r.err;

    const auto presses = r.client.mouse("press");
    ASSERT_EQ(presses.size(), 1u) << describe(r);
    EXPECT_EQ(presses[0].button, "right");
    EXPECT_LE(distance(presses[0].p, text.center()), 1.5);
    EXPECT_EQ(r.client.count("contextmenu text"), 1u) << describe(r);
    EXPECT_EQ(r.events("down").size(), 0u);
    EXPECT_EQ(r.events("rightDown").size(), 1u);
}

TEST_F(E2e, TwoFingersScrollTheListByWhatWasPosted) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Point at = centre("list");
    const int before = desk->state("list");
    HandScript script;
    script.hold("point", at, 0.5)
        .twoFingers(at, 0, 0.3)
        .twoFingers(at, 0.03, 0.8)  // raised: scrolls up
        .twoFingers(at, 0, 0.4)
        .twoFingers(at, -0.04, 0.8)  // bent down: scrolls down
        .hold("point", at, 0.3);
    const auto r = desk->replay(script);
    ASSERT_EQ(r.status, 0) << r.err;

    // The wheel clicks the X backend makes of the posted pixels, in order.
    WheelClicks wheel;
    std::vector<int> clicks;
    for (const auto& s : r.events("scroll")) {
        const int32_t n = wheel.add(s["amount"].get<int32_t>());
        for (int k = 0; k < std::abs(n); ++k) clicks.push_back(n > 0 ? 1 : -1);
    }
    const auto up = std::count(clicks.begin(), clicks.end(), 1),
               down = std::count(clicks.begin(), clicks.end(), -1);
    ASSERT_GE(up, 2) << describe(r);
    ASSERT_GE(down, 2);
    ASSERT_TRUE(std::is_sorted(clicks.begin(), clicks.end(), std::greater<>()))
        << "all up, then all down";

    // The list received exactly those wheel clicks and moved three rows per click, first towards
    // its top (raised fingers scroll up), then back down.
    std::vector<int> deltas;
    for (const auto& w : r.client.linesStarting("wheel ")) deltas.push_back(std::stoi(w.substr(6)));
    std::vector<int> expectedDeltas;
    for (int c : clicks) expectedDeltas.push_back(120 * c);
    EXPECT_EQ(deltas, expectedDeltas) << describe(r);
    const auto rows = r.client.values("scrolled", "list");
    ASSERT_FALSE(rows.empty()) << describe(r);
    EXPECT_EQ(*std::min_element(rows.begin(), rows.end()), before - 3 * up);
    EXPECT_EQ(rows.back(), before - 3 * up + 3 * down);
    EXPECT_EQ(r.client.count("press"), 0u);
}

TEST_F(E2e, AKnockClicksWhereTheHandPoints) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect ok = desk->control("ok");
    HandScript script;
    script.hold("point", ok.center(), 1.5);
    const TempFile knocks("{\"t\": " + std::to_string(HandScript::startT + 1.0) +
                          ", \"g\": 0.08}\n");
    const auto r = desk->replay(script, {"--knocks", knocks.path});
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.client.linesStarting("clicked"), std::vector<std::string>{"clicked ok"})
        << describe(r);
    const auto presses = r.client.mouse("press");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_LE(distance(presses[0].p, ok.center()), 1.5);
    bool clickedNote = false;
    for (const auto& j : r.out) {
        if (j.contains("knockNote"))
            clickedNote |= j["knockNote"].get<std::string>().rfind("Knock \u2192 click", 0) == 0;
    }
    EXPECT_TRUE(clickedNote);
}

// Snapping through AT-SPI and the real mouse's pause need the X server's accessibility bus and
// fake hardware; on Wayland they are covered by the evdev and application tests.
#if !defined(VARRELIN_E2E_WLROOTS) && !defined(VARRELIN_E2E_GNOME) && !defined(VARRELIN_E2E_KWIN)
TEST_F(E2e, PointerSnapsOntoASmallCheckBoxFoundThroughAtspi) {
    ASSERT_NO_FATAL_FAILURE(start(/*accessibility=*/true));
    const Rect box = desk->control("small"), frame = desk->control("small-accessible");
    ASSERT_LE(box.width, 18);
    ASSERT_GE(frame.width, 13);
    ASSERT_GE(frame.height, 13);
    // Beside the box, below and to the right of it: within the 9-point snapping distance of the
    // frame accessibility reports, outside the widget. (Straight beside a box this small, no probe
    // point of a query made there lands on it: the probes lie 24 points away, on a ring.)
    const Point beside{frame.maxX() + 4, frame.maxY() + 4};
    ASSERT_FALSE(inside(beside, box));
    HandScript script;
    script.hold("point", beside, 0.7).hold("pinch", beside, 0.1).hold("point", beside, 0.4);

    {
        SCOPED_TRACE("without snapping the pinch clicks beside the box");
        const auto r =
            desk->replay(script, {"--accessibility", "atspi", "--set", "snapToButtons=false"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto presses = r.client.mouse("press");
        ASSERT_EQ(presses.size(), 1u) << describe(r);
        EXPECT_FALSE(inside(presses[0].p, box));
        EXPECT_EQ(r.client.count("toggled"), 0u) << describe(r);
    }
    {
        SCOPED_TRACE("with snapping the pointer locks onto the box and the pinch toggles it");
        const auto r = desk->replay(script, {"--accessibility", "atspi"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.sawLabel("Locked on button \u2014 pinch to click"));
        const auto presses = r.client.mouse("press");
        ASSERT_EQ(presses.size(), 1u) << describe(r);
        EXPECT_LE(distance(presses[0].p, box.center()), 1.5);
        EXPECT_EQ(r.client.linesStarting("toggled"), std::vector<std::string>{"toggled small 1"})
            << describe(r);
    }
}

// Another window on top covers the small box: AT-SPI still calls the box showing, but the X
// server's stacking order says the front window takes the click there, so the box attracts
// nothing; once that window is gone, the same hand snaps onto it.
TEST_F(E2e, OnlyTheFrontWindowsControlsAttractThePointer) {
    ASSERT_NO_FATAL_FAILURE(start(/*accessibility=*/true));
    const Rect box = desk->control("small"), frame = desk->control("small-accessible");
    const Point beside{frame.maxX() + 4, frame.maxY() + 4};
    HandScript script;
    script.hold("point", beside, 0.7).hold("pinch", beside, 0.1).hold("point", beside, 0.4);
    // The front window's empty area (right of its list, above its slider) lies over the box.
    const Point corner{box.x - 800, box.y - 300};
    ASSERT_TRUE(desk->addWindow(corner)) << "the front window did not show";
    {
        SCOPED_TRACE("covered");
        const auto r = desk->replay(script, {"--accessibility", "atspi"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.sawLabel("Locked on button"));
        const auto downs = r.events("down");
        ASSERT_EQ(downs.size(), 1u);
        const Point down{downs[0]["x"].get<double>(), downs[0]["y"].get<double>()};
        EXPECT_GT(distance(down, box.center()), 3) << "snapped onto the covered box";
        EXPECT_EQ(r.client.count("toggled"), 0u) << describe(r);
    }
    desk->closeWindow();
    {
        SCOPED_TRACE("uncovered");
        const auto r = desk->replay(script, {"--accessibility", "atspi"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.sawLabel("Locked on button"));
        EXPECT_EQ(r.client.linesStarting("toggled"), std::vector<std::string>{"toggled small 1"})
            << describe(r);
    }
}

TEST_F(E2e, MovingTheRealMousePausesHandControl) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Point left{200, 680}, right{1000, 680};
    HandScript script;
    script.hold("point", left, 0.3);
    for (int k = 0; k < 2; ++k)
        script.move("point", left, right, 1.2).move("point", right, left, 1.2);
    const Point real{1050, 100};

    // Once the hand's pointer is well on its way, the user moves the real mouse.
    bool moved = false;
    const auto r = desk->replay(script, {}, [&](const std::string& line) {
        if (moved || line.rfind("move ", 0) != 0) return;
        const test::ClientLog one({line});
        const auto m = one.mouse("move");
        if (!m.empty() && m[0].p.x > 500) {
            desk->input().hardwareMotion(static_cast<int>(real.x), static_cast<int>(real.y));
            moved = true;
        }
    });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(moved) << describe(r);
    EXPECT_TRUE(r.sawLabel("Paused \u2014 you're using the trackpad/mouse"));

    const auto moves = r.client.mouse("move");
    const auto hw =
        std::find_if(moves.begin(), moves.end(), [&](const MouseRecord& m) { return m.p == real; });
    ASSERT_NE(hw, moves.end()) << "the client never saw the real mouse move";
    // Posting stops as soon as the engine hears of the real mouse (allowing for a move already on
    // its way) and resumes 1.5 s after it: the replay never posts ahead of its time.
    std::vector<uint32_t> after;
    for (auto it = hw + 1; it != moves.end(); ++it) after.push_back(it->t - hw->t);
    for (uint32_t dt : after) {
        EXPECT_TRUE(dt <= 500 || dt >= 1490)
            << "a posted move " << dt << " ms after the real mouse";
    }
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](uint32_t dt) { return dt >= 1500; }))
        << "hand control resumed after the pause";
}
#endif

// A recording saved by the engine replays to exactly what the engine posted: the whole engine
// plays "the application" on the rig, its glide ticking on a timer of its own, on a 2560x1440
// display with a 0.5 s double click, through a session with a calibration, a typing pause, the
// real mouse, knocks, a settings change, the input permission lost for a moment and touch control
// switched; `varrelin-replay run FILE`
// with no other option must post the same events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "EngineHarness.h"
#include "HandFixtures.h"
#include "PostedCompare.h"
#include "RunProcess.h"
#include "tracking/Recording.h"

namespace varrelin::test {
namespace {

namespace fs = std::filesystem;

// The session, frame by frame at an uneven camera rate (a frame every 27 to 40 ms).
class Session {
  public:
    explicit Session(EngineHarness& h) : h_(h) {}

    // `lift` raises index and middle finger above the knuckles, as a scrolling hand does.
    void frames(const std::string& pose, int n, Point step = {0, 0}, double lift = 0) {
        for (int i = 0; i < n; ++i) {
            wrist_ = wrist_ + step;
            seed_ = seed_ * 1103515245u + 12345u;
            t_ += 0.027 + 0.013 * ((seed_ >> 16) % 1000) / 1000.0;
            HandSample hand = HandBuilder::pose(pose).at(wrist_).build();
            for (auto j : {JointName::indexPIP, JointName::indexDIP, JointName::indexTip,
                           JointName::middlePIP, JointName::middleDIP, JointName::middleTip}) {
                auto& p = hand.points[static_cast<size_t>(j)];
                if (p) p->y -= lift;
            }
            h_.frame(hand, t_);
            // The glide's timer, late by up to 3 ms each time, as a busy machine's is.
            const double next = t_ + 0.027;
            for (double tick = tick_; tick < next; tick += 1.0 / 120) {
                seed_ = seed_ * 1103515245u + 12345u;
                const double late = 0.003 * ((seed_ >> 16) % 1000) / 1000.0;
                if (tick + late <= t_ || tick + late >= next) continue;
                if (h_.engine->glide().running()) {
                    h_.rig.glideTick(tick + late);
                    last_ = tick + late;
                }
                tick_ = tick + 1.0 / 120;
            }
        }
    }
    void to(Point wrist) { wrist_ = wrist; }
    // Something the main thread does a moment after the last frame.
    void then(const std::function<void()>& act) {
        t_ = std::max(t_, last_) + 0.001;
        last_ = t_;
        h_.advanceTo(t_);
        act();
        h_.settle();
    }
    double t() const { return t_; }

  private:
    EngineHarness& h_;
    double t_ = 100;
    double tick_ = 100;
    double last_ = 100;
    Point wrist_{0.45, 0.8};
    unsigned seed_ = 7;
};

// The comparison the round trips use: exact but for moves the poster's output queue merged (or
// sent ahead of a waiting button, below).
TEST(ReplayRoundTrip, ComparisonForgivesOnlyMergedMoves) {
    const auto move = [](double x) {
        return nlohmann::json{{"event", "move"}, {"x", x}, {"y", 5}};
    };
    const auto down = [](double x) {
        return nlohmann::json{{"event", "down"}, {"x", x}, {"y", 5}, {"clicks", 1}};
    };
    PostedList replayed;
    for (int i = 0; i < 40; ++i) replayed.push_back(move(i));
    replayed.push_back(move(40.0));
    replayed.push_back(down(40.0));
    replayed.push_back(move(41.0));
    EXPECT_EQ(postedDifference(replayed, replayed), "");
    PostedList merged = replayed;
    merged.erase(merged.begin() + 39);  // 39.0 merged into the move to 40.0
    EXPECT_EQ(postedDifference(merged, replayed), "");
    // A move just before a button is posted with it, never merged away.
    PostedList noMove = replayed;
    noMove.erase(noMove.begin() + 40);
    EXPECT_NE(postedDifference(noMove, replayed), "");
    PostedList noDown = replayed;
    noDown.erase(noDown.begin() + 41);
    EXPECT_NE(postedDifference(noDown, replayed), "");
    PostedList off = replayed;
    off[41]["x"] = 40.02;
    EXPECT_NE(postedDifference(off, replayed), "");
    PostedList clicks = replayed;
    clicks[41]["clicks"] = 2;
    EXPECT_NE(postedDifference(clicks, replayed), "");
    PostedList few(replayed.begin() + 30, replayed.end());
    EXPECT_NE(postedDifference(few, replayed), "") << "three in four moves missing";
    EXPECT_NE(postedDifference(replayed, merged), "") << "the replay missed one";
}

// The poster's queue flushes the waiting move before each button event, so a move asked just
// after a click can go out ahead of it while the click waited; the comparison allows exactly that.
TEST(ReplayRoundTrip, ComparisonForgivesAMoveFlushedAheadOfAWaitingButton) {
    using nlohmann::json;
    const auto move = [](double x) { return json{{"event", "move"}, {"x", x}, {"y", 5}}; };
    const auto button = [](const char* kind, double x) {
        return json{{"event", kind}, {"x", x}, {"y", 5}, {"clicks", 1}};
    };
    const json scroll{{"event", "scroll"}, {"amount", -3}};
    // Named by where they stand in the replayed list.
    std::vector<json> e;
    for (int i = 0; i < 20; ++i) e.push_back(move(i));
    const size_t m20 = e.size();
    e.push_back(move(20));  // a knock's own move, then its click
    e.push_back(button("down", 20));
    e.push_back(button("up", 20));
    e.push_back(move(21));  // the glide's next tick
    e.push_back(move(22));
    e.push_back(scroll);
    e.push_back(move(23));
    e.push_back(button("rightDown", 23));
    e.push_back(button("rightUp", 23));
    e.push_back(move(24));
    for (int i = 25; i < 40; ++i) e.push_back(move(i));
    const PostedList replayed = e;
    const auto order = [&](std::vector<size_t> from, const std::vector<size_t>& to) {
        PostedList out(e.begin(), e.begin() + static_cast<long>(from.front()));
        for (const size_t i : to) out.push_back(e[i]);
        out.insert(out.end(), e.begin() + static_cast<long>(from.back()) + 1, e.end());
        return out;
    };
    const size_t down = m20 + 1, up = m20 + 2, m21 = m20 + 3, m22 = m20 + 4, sc = m20 + 5,
                 m23 = m20 + 6, rd = m20 + 7, ru = m20 + 8, m24 = m20 + 9;
    // The tick's move flushed by the down's task, or by the up's.
    EXPECT_EQ(postedDifference(order({m20, m21}, {m20, m21, down, up}), replayed), "");
    EXPECT_EQ(postedDifference(order({m20, m21}, {m20, down, m21, up}), replayed), "");
    // The knock's move still waiting when the tick's came: its flush task posts the newer one.
    EXPECT_EQ(postedDifference(order({m20 - 1, m21}, {m20 - 1, m21, down, up}), replayed), "");
    // A right click flushes before its down only; a scroll does not flush.
    EXPECT_EQ(postedDifference(order({m23, m24}, {m23, m24, rd, ru}), replayed), "");
    EXPECT_NE(postedDifference(order({m23, m24}, {m23, rd, m24, ru}), replayed), "");
    EXPECT_NE(postedDifference(order({m22, m23}, {m22, m23, sc}), replayed), "");
    EXPECT_EQ(postedDifference(order({m21, m23}, {m21, m23, sc}), replayed), "")
        << "the move to 22 waited, and the move to 23 replaced it ahead of the scroll";
    // Nothing goes out later than asked, and a move is merged only into the one posted for it.
    EXPECT_NE(postedDifference(order({m20, down}, {down, m20}), replayed), "");
    EXPECT_NE(postedDifference(order({m21, sc}, {m21, sc, m22}), replayed), "");
    EXPECT_NE(postedDifference(order({m20 - 1, m21}, {m20 - 1, down, up, m21}), replayed), "")
        << "the knock's move is missing, but the one that replaced it came after the click";
}

TEST(ReplayRoundTrip, SavedRecordingPostsWhatTheEngineDid) {
    EngineHarness h({.screen = {2560, 1440}, .control = false, .glideTimer = false});
    h.display.doubleClick = 0.5;
    h.input.clock = &h.clock;
    h.set("snapToButtons", "false");
    Session s(h);
    Engine& e = *h.engine;

    s.frames("point", 10);
    s.then([&] { h.setControl(true); });
    s.frames("point", 25, {0.004, -0.002});
    s.frames("point", 40);
    // Two quick pinches: a double click.
    s.frames("pinch", 3);
    s.frames("point", 2);
    s.frames("pinch", 3);
    s.frames("point", 10, {-0.003, 0.001});
    s.then([&] { h.set("scrollSpeed", "3.5"); });
    s.frames("twoFinger", 10);
    s.frames("twoFinger", 25, {0, 0}, 0.03);
    s.frames("twoFinger", 10);
    s.frames("point", 12, {0.002, 0});
    // Typing pauses hand control; the knock waits for the keyboard to rest.
    s.then([&] { h.input.lastKeyT = h.clock.now(); });
    s.frames("point", 20, {0.003, 0});
    s.then([&] { e.knockSensed(0.05); });
    s.frames("point", 50, {-0.002, 0.001});
    s.then([&] { e.knockSensed(0.04); });
    s.frames("point", 10);
    s.then([&] { h.input.emit(h.clock.now()); });  // the real mouse
    s.frames("point", 60, {0.001, 0.001});
    // The input permission taken away for a moment: the pointer is warped, not moved.
    s.then([&] { e.control().accessibility = false; });
    s.frames("point", 10, {0.002, 0});
    s.then([&] { e.control().accessibility = true; });
    s.frames("point", 10);

    // An air-trackpad calibration: four corners, each captured with Space.
    s.then([&] { e.startCalibration(CalibMode::trackpad); });
    for (const Point corner :
         {Point{0.35, 0.72}, Point{0.6, 0.72}, Point{0.6, 0.9}, Point{0.35, 0.9}}) {
        s.to(corner);
        s.frames("point", 25);
        s.then([&] { e.captureCalibrationPoint(); });
    }
    s.frames("point", 8);
    ASSERT_TRUE(e.calibration().calibration()) << "the calibration was solved";

    s.then([&] { e.cancelCalibration(); });
    // Pointing and dragging with the new mapping.
    s.to({0.45, 0.8});
    s.frames("point", 20, {0.002, 0});
    s.frames("pinch", 6);
    s.frames("pinch", 20, {0.003, 0.001});
    s.frames("point", 10);
    s.then([&] { h.setControl(false); });
    s.frames("point", 10, {-0.002, 0});
    s.frames("openPalm", 10);

    const PostedList posted = eventsOf(h.desktop);
    ASSERT_GT(posted.size(), 200u);
    int downs = 0, scrolls = 0, warps = 0;
    bool doubleClick = false;
    for (const auto& j : posted) {
        downs += j["event"] == "down";
        scrolls += j["event"] == "scroll";
        warps += j["event"] == "warp";
        doubleClick = doubleClick || (j["event"] == "down" && j["clicks"] == 2);
    }
    EXPECT_GE(downs, 4) << "clicks, a knock and a drag";
    EXPECT_TRUE(doubleClick);
    EXPECT_GT(scrolls, 0);
    EXPECT_GT(warps, 0);
    ASSERT_FALSE(h.logged("knock 0.0500 g").empty());
    ASSERT_FALSE(h.logged("Paused").empty() && h.logged("typing").empty());

    const fs::path file =
        fs::temp_directory_path() / ("varrelin-roundtrip-" + std::to_string(::getpid()) + ".jsonl");
    const auto saved = e.saveHandRecording(file.string());
    ASSERT_TRUE(saved) << saved.message();
    const auto r = runProcess({VARRELIN_REPLAY_BIN, "run", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(file);
    EXPECT_EQ(postedDifference(posted, printedEvents(r.out)), "");
}

}  // namespace
}  // namespace varrelin::test

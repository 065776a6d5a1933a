/*
 * Feeds a synthetic hand recording to the replay program and checks that the events it prints also
 * arrive at a private X server. A monitor on that server starts before the program runs and sorts
 * what it sees into our own and real input; the printed JSON lines then give the expected click,
 * final position and least number of events.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>

#include "HandFixtures.h"
#include "PrivateDesktop.h"
#include "RunProcess.h"
#include "common/Clock.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11InputMonitor.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;

namespace {

// Take control, move right, click, move on.
std::string clickRecording() {
    // Builds 18 frames at 30 a second. The wrist moves before each frame is encoded, so the first
    // lies at x 0.504; the last is at 0.5 + 10 * 0.004 + 6 * 0.003 = 0.558.
    std::string out;
    double t = 5;
    Point wrist{0.5, 0.8};
    const auto add = [&](const std::string& pose, int n, Point move) {
        for (int i = 0; i < n; ++i) {
            wrist = wrist + move;
            out += encodeRecordedFrame(
                       {t, 960, 540, {test::HandBuilder::pose(pose).at(wrist).build()}}) +
                   "\n";
            t += 1.0 / 30;
        }
    };
    add("point", 10, {0.004, 0});
    add("pinch", 2, {0, 0});
    add("point", 6, {0.003, 0.002});
    return out;
}

}  // namespace

#ifdef VARRELIN_REPLAY_BIN
TEST(ReplayOnX11, PostsTheReplayedEventsToTheXServer) {
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.ok());
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    auto watcher = X11InputMonitor::open(SystemClock::instance(), xvfb.display().c_str());
    ASSERT_TRUE(watcher);
    std::atomic<int> ours{0}, real{0};
    ASSERT_TRUE(watcher->start([&](double, bool isOurs) { ++(isOurs ? ours : real); }));

    const auto r =
        test::runProcess({VARRELIN_REPLAY_BIN, "run", "-", "--desktop", "x11"}, clickRecording());
    ASSERT_EQ(r.status, 0) << r.err;
    int printed = 0, downs = 0;
    std::optional<Point> last;
    for (const auto& line : test::lines(r.out)) {
        const json j = json::parse(line);
        if (!j.contains("event")) continue;
        ++printed;
        downs += j["event"] == "down";
        // Events without coordinates leave the last known point in place.
        if (j.contains("x")) last = Point{j["x"].get<double>(), j["y"].get<double>()};
    }
    EXPECT_EQ(downs, 1);
    ASSERT_TRUE(last);
    auto desktop = X11Desktop::open(xvfb.display().c_str());
    ASSERT_TRUE(desktop);
    // The X pointer is where the last replayed event put it.
    EXPECT_EQ(desktop->cursorPosition(), (Point{std::round(last->x), std::round(last->y)}));
    watcher->stop();
    // Every event reached the server through XTEST (a button event also moves to its point first).
    EXPECT_GE(ours.load(), printed);
    EXPECT_EQ(real.load(), 0);
}
#endif

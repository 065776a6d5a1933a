#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ChildProcess.h"
#include "HandFixtures.h"
#include "PrivateDesktop.h"
#include "RunProcess.h"
#include "X11Fakes.h"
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

// Take control, press and drag for `seconds`, then a line that is not a frame (when `broken`).
std::string dragRecording(double seconds, bool broken) {
    test::ScriptedRecording r({0.4, 0.8});
    r.add("point", 10, {0.002, 0}).add("pinch", 4);
    for (int i = 0; i < static_cast<int>(seconds * 30); ++i)
        r.add("pinch", 1, {i % 60 < 30 ? 0.003 : -0.003, 0});
    return r.text() + (broken ? "{\"t\": 7.1, \"size\": [960, 540], \"hands\": [\n" : "");
}

bool endsWithin(test::ChildProcess& p, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (p.running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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
        if (j.contains("x")) last = Point{j["x"].get<double>(), j["y"].get<double>()};
    }
    EXPECT_EQ(downs, 1);
    ASSERT_TRUE(last);
    auto opened = X11Desktop::open(xvfb.display().c_str());
    ASSERT_TRUE(opened) << opened.message();
    const std::unique_ptr<X11Desktop> desktop = *std::move(opened);
    // The X pointer is where the last replayed event put it.
    EXPECT_EQ(desktop->cursorPosition(), (Point{std::round(last->x), std::round(last->y)}));
    watcher->stop();
    // Every event reached the server through XTEST (a button event also moves to its point first).
    EXPECT_GE(ours.load(), printed);
    EXPECT_EQ(real.load(), 0);
}

// A recording that breaks off in the middle of a drag: the replay says where, exits 2, and the
// X server's button is up again, for every client of that server.
TEST(ReplayOnX11, ABrokenLineDuringADragLetsGoOfTheButton) {
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.ok());
    // Another client of the server, there before and after the replay (so the server does not
    // reset when the replay's connection closes).
    test::XInputFaker watch(xvfb.display());
    ASSERT_TRUE(watch.dpyOk());
    const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-", "--desktop", "x11"},
                                    dragRecording(1.5, true), {{"DISPLAY", xvfb.display()}});
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string line = "line " + std::to_string(10 + 4 + 45 + 1) + ": not valid JSON";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    bool dragged = false;
    std::string last;
    for (const auto& l : test::lines(r.out)) {
        const json j = json::parse(l);
        if (!j.contains("event")) continue;
        dragged = dragged || j["event"] == "drag";
        last = j["event"];
    }
    EXPECT_TRUE(dragged) << r.out;
    EXPECT_EQ(last, "up") << "the release is the last thing posted";
    EXPECT_EQ(watch.heldButtons(), 0u) << "a button is still held on the X server";
}

// Interrupted or ended in the middle of a drag, the replay lets go of the button before it dies.
TEST(ReplayOnX11, SignalsDuringADragLetGoOfTheButton) {
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.ok());
    // Another client of the server, there before and after the replay (so the server does not
    // reset when the replay's connection closes).
    test::XInputFaker watch(xvfb.display());
    ASSERT_TRUE(watch.dpyOk());
    const std::string file = xvfb.runtimeDir() + "/drag.jsonl";
    std::ofstream(file) << dragRecording(30, false);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        test::ChildProcess replay({VARRELIN_REPLAY_BIN, "run", file, "--desktop", "x11"},
                                  {.env = {{"DISPLAY", xvfb.display()}}});
        ASSERT_TRUE(replay.started());
        bool dragging = false;
        while (!dragging) {
            const auto line = replay.readLine(std::chrono::seconds(10));
            ASSERT_TRUE(line) << "the replay never dragged";
            dragging = line->find("\"drag\"") != std::string::npos;
        }
        ASSERT_NE(watch.heldButtons(), 0u) << "the drag holds the button";
        kill(replay.pid(), signal);
        ASSERT_TRUE(endsWithin(replay, std::chrono::seconds(10))) << "the replay did not stop";
        EXPECT_EQ(watch.heldButtons(), 0u) << "a button is still held on the X server";
    }
}
#endif

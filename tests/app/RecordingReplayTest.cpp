// A hand recording saved from the running application replays to every event it posted: the
// real `varrelin` plays recorded hands on a private 2560x1440 X server (at scale 1 and at scale
// 2), while the test changes a setting, types and moves the real mouse, knocks, and calibrates the
// air trackpad; the application logs what it posts (its test mode), saves the last minute, and
// `varrelin-replay run FILE --desktop print` of that file must post the same events in the same
// order at the same points, but for what the application's output queue does with moves on its
// own thread (merges them, or flushes one ahead of a button still waiting: see PostedCompare.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "AppProcess.h"
#include "HandFixtures.h"
#include "PostedCompare.h"
#include "RunProcess.h"
#include "X11Fakes.h"
#include "tracking/Recording.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The played session, in seconds from the start of the playback: pointing, a click and a double
// click, scrolling, pointing still (the test types, knocks and moves the real mouse meanwhile),
// then the hand holds still at the four corners of a comfortable area in turn, over and over
// (an air-trackpad calibration captures one corner per hold, whenever it starts), and ends with
// a drag and an open hand.
std::string session() {
    std::string out;
    double t = 0;
    Point wrist{0.45, 0.8};
    const auto add = [&](const std::string& pose, double seconds, Point to, double lift = 0) {
        const int n = static_cast<int>(seconds * 30);
        const Point from = wrist;
        for (int i = 1; i <= n; ++i) {
            wrist = from + (to - from) * (static_cast<double>(i) / n);
            HandSample hand = HandBuilder::pose(pose).at(wrist).build();
            for (auto j : {JointName::indexPIP, JointName::indexDIP, JointName::indexTip,
                           JointName::middlePIP, JointName::middleDIP, JointName::middleTip}) {
                auto& p = hand.points[static_cast<size_t>(j)];
                if (p) p->y -= lift;
            }
            out += encodeRecordedFrame({t, 960, 540, {hand}}) + "\n";
            t += 1.0 / 30;
        }
    };
    add("point", 2.0, {0.55, 0.75});
    add("point", 1.0, wrist);
    add("pinch", 0.1, wrist);
    add("point", 0.4, wrist);
    add("pinch", 0.07, wrist);
    add("point", 0.07, wrist);
    add("pinch", 0.07, wrist);
    add("point", 1.0, {0.5, 0.8});
    add("twoFinger", 0.4, wrist);
    add("twoFinger", 1.2, wrist, 0.03);
    add("twoFinger", 0.3, wrist);
    add("point", 7.0, {0.4, 0.8});
    for (int loop = 0; loop < 2; ++loop) {
        for (const Point corner :
             {Point{0.35, 0.72}, Point{0.6, 0.72}, Point{0.6, 0.9}, Point{0.35, 0.9}}) {
            add("point", 0.25, corner);
            add("point", 1.75, corner);
        }
    }
    add("point", 1.0, {0.45, 0.8});
    add("pinch", 0.3, wrist);
    add("pinch", 1.0, {0.55, 0.82});
    add("point", 0.5, wrist);
    add("openPalm", 1.0, wrist);
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void savedSessionReplaysToThePostedEvents(double scale) {
    TempFile hands(session());
    ASSERT_FALSE(hands.path().empty());
    const fs::path posted =
        fs::temp_directory_path() / ("varrelin-posted-" + std::to_string(::getpid()) + ".jsonl");
    AppProcess::Setup setup;
    setup.screen = "2560x1440x24";
    setup.scale = scale;
    setup.env = {{"VARRELIN_POSTED_EVENTS", posted.string()}};
    AppProcess app({"--hands", hands.path()}, setup);
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    XInputFaker devices(app.x().display());
    ASSERT_TRUE(devices.ok()) << "no hardware mouse and keyboard on the X server";
    // Snapping would follow what is on this screen, which a recording does not hold.
    ASSERT_TRUE(app.set("engine", "snapToButtons", "false"));

    // The preview frames before stay in the recording with control off.
    ASSERT_NO_FATAL_FAILURE(playAfreshWithControl(app));
    const auto start = std::chrono::steady_clock::now();
    const auto at = [&](double seconds) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
    };
    at(4.0);
    ASSERT_TRUE(app.set("engine", "scrollSpeed", "3.5"));
    at(8.0);
    devices.hardwareKey("Shift_L");
    at(10.5);
    ASSERT_EQ(app.command("call testHooks knockWith \"0.05\"").value("ok", false), true);
    at(12.0);
    devices.hardwareMotion(300, 300);
    at(14.5);
    ASSERT_EQ(app.command("call engine startCalibration \"trackpad\"").value("ok", false), true);
    // One corner a hold, four holds; the window closes by itself two seconds after the solve.
    ASSERT_TRUE(AppProcess::waitFor(
        [&] { return app.log().find("calibration: air trackpad") != std::string::npos; }, 25s))
        << app.log();
    ASSERT_TRUE(AppProcess::waitFor([&] { return app.get("engine", "calib").is_null(); }, 10s));
    ASSERT_TRUE(
        AppProcess::waitFor([&] { return app.log().find("drag start") != std::string::npos; }, 30s))
        << app.log();
    // The drag ends with the open hand; give the held last frame a moment more.
    std::this_thread::sleep_for(2s);

    const auto saved = fs::temp_directory_path() /
                       ("varrelin-saved-session-" + std::to_string(::getpid()) + ".jsonl");
    const auto reply = app.command("call engine saveHandRecordingTo \"" + saved.string() + "\"");
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    const std::string log = app.log();
    // Everything the test did reached the engine.
    EXPECT_NE(log.find("knock 0.0500 g"), std::string::npos) << log;
    EXPECT_NE(log.find("calib capture 3"), std::string::npos) << log;
    const std::string file = readFile(saved);
    for (const char* line : {"\"settings\":{\"scrollSpeed\":3.5}", "\"keyDown\":", "\"pointer\":",
                             "\"knock\":0.05", "\"calibrating\":true", "\"calibrating\":false",
                             "\"calibration\":{", "\"control\":true", "\"tick\":true"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }
    const auto header = parseRecordingHeader(file.substr(0, file.find('\n')));
    ASSERT_TRUE(header && *header) << file.substr(0, 400);
    ASSERT_TRUE((*header)->display);
    EXPECT_EQ((*header)->display->points, (Size{2560 / scale, 1440 / scale}));
    EXPECT_EQ((*header)->display->scale, scale);

    const auto replay =
        runProcess({VARRELIN_REPLAY_BIN, "run", saved.string(), "--desktop", "print"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const PostedList appEvents = loggedEvents(readFile(posted));
    ASSERT_GT(appEvents.size(), 100u);
    int downs = 0, scrolls = 0;
    for (const auto& j : appEvents) {
        downs += j["event"] == "down";
        scrolls += j["event"] == "scroll";
    }
    EXPECT_GE(downs, 4) << "a click, a double click, the knock, the drag";
    EXPECT_GT(scrolls, 0);
    EXPECT_EQ(postedDifference(appEvents, printedEvents(replay.out)), "") << "application log:\n"
                                                                          << log;
    fs::remove(saved);
    fs::remove(posted);
}

TEST(RecordingReplay, SavedSessionPostsWhatTheApplicationPosted) {
    savedSessionReplaysToThePostedEvents(1);
}

TEST(RecordingReplay, SavedSessionPostsWhatTheApplicationPostedAtScaleTwo) {
    savedSessionReplaysToThePostedEvents(2);
}

}  // namespace
}  // namespace varrelin::test

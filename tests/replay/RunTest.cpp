/*
 * Replays a scripted hand session through the `run` command and checks the JSON lines it prints:
 * pointer, button and scroll events on the one hand, changes of label and state on the other. The
 * same recording serves nearly all cases, so differences in the output come from the options
 * passed: control, settings, screen size or calibration. Successful runs are parsed into JSON and
 * reduced to their event names for counting. Bad options or input must end with status 2 and a
 * message that names the cause.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "HandFixtures.h"
#include "RunProcess.h"
#include "mapping/CalibrationData.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;

namespace {

// A scripted session at 30 frames per second: take control, click, drag, scroll, rest.
std::string gestureRecording() {
    std::string out;
    double t = 5;
    Point wrist{0.5, 0.8};
    // Position and time carry on between calls, so the steps join into one continuous movement.
    // The shift comes before the frame is written, so the first frame of a step has already moved.
    const auto add = [&](const std::string& pose, int n, Point move = {0, 0}) {
        for (int i = 0; i < n; ++i) {
            wrist = wrist + move;
            RecordedFrame f{t, 960, 540, {test::HandBuilder::pose(pose).at(wrist).build()}};
            out += encodeRecordedFrame(f) + "\n";
            t += 1.0 / 30;
        }
    };
    // Ten frames of 0.004 take the wrist from 0.5 to 0.54 across the image.
    add("point", 10, {0.004, 0});
    // A pinch of two frames that opens again without moving: the click.
    add("pinch", 2);
    add("point", 4);
    add("pinch", 2);
    // The second pinch stays closed over 12 more frames and moves by 0.072 across and 0.048 down,
    // which makes it a drag instead of a click.
    add("pinch", 12, {0.006, 0.004});
    add("point", 6);
    add("twoFinger", 8);
    add("point", 4);
    // The session ends with a frame that has no hand in it.
    RecordedFrame empty{t, 960, 540, {}};
    out += encodeRecordedFrame(empty) + "\n";
    return out;
}

// Runs the recording and parses each line of output; a line that is not JSON makes the parser
// throw, which fails the test. `status` may be null.
std::vector<json> run(const std::vector<std::string>& extra, const std::string& input,
                      int* status = nullptr) {
    std::vector<std::string> argv = {VARRELIN_REPLAY_BIN, "run", "-"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = test::runProcess(argv, input);
    if (status) *status = r.status;
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> out;
    for (const auto& l : test::lines(r.out)) out.push_back(json::parse(l));
    return out;
}

// Keeps the order of the events and drops the lines that report a label and state.
std::vector<std::string> eventsOf(const std::vector<json>& lines) {
    std::vector<std::string> out;
    for (const auto& j : lines) {
        if (j.contains("event")) out.push_back(j["event"]);
    }
    return out;
}

size_t count(const std::vector<std::string>& v, const std::string& what) {
    return static_cast<size_t>(std::count(v.begin(), v.end(), what));
}

}  // namespace

TEST(ReplayRun, PrintsTheGesturesEventsAndIsDeterministic) {
    const std::string rec = gestureRecording();
    const auto a = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-"}, rec);
    const auto b = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-"}, rec);
    ASSERT_EQ(a.status, 0) << a.err;
    // Compares the raw text of two separate processes, so even a different number format or line
    // order would show.
    EXPECT_EQ(a.out, b.out);
    EXPECT_FALSE(a.out.empty());

    std::vector<json> lines;
    for (const auto& l : test::lines(a.out)) lines.push_back(json::parse(l));
    const auto ev = eventsOf(lines);
    // One press for the short pinch and one for the drag, each with its release.
    EXPECT_EQ(count(ev, "down"), 2u);
    EXPECT_EQ(count(ev, "up"), 2u);
    EXPECT_GT(count(ev, "move"), 5u);
    EXPECT_GT(count(ev, "drag"), 3u);
    EXPECT_EQ(count(ev, "rightDown"), 0u);
    std::vector<std::string> states;
    double lastT = -1;
    for (const auto& j : lines) {
        ASSERT_TRUE(j.contains("t"));
        // Several lines may share a time, but time must not run backwards. The start value of -1
        // lies below the first frame's 5 s.
        EXPECT_GE(j["t"].get<double>(), lastT);
        lastT = j["t"];
        if (j.contains("event")) {
            const std::string e = j["event"];
            // A scroll line carries an amount and no position; the other events carry a position.
            if (e == "scroll") {
                EXPECT_TRUE(j.contains("amount"));
                EXPECT_FALSE(j.contains("x"));
            } else {
                EXPECT_TRUE(j.contains("x") && j.contains("y"));
                // Comparing the two truth values checks both directions: `clicks` must be there
                // for a press or release and must be absent for the rest.
                EXPECT_EQ(j.contains("clicks"), e == "down" || e == "up");
            }
        } else {
            ASSERT_TRUE(j.contains("label") && j.contains("state")) << j.dump();
            states.push_back(j["state"]);
        }
    }
    // Only the presence of each state is checked, not the order or how often it occurs.
    for (const char* s : {"hover", "pressing", "dragging", "scrolling"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;
    }
    // The recording's times are kept: the first line is at the first frame.
    EXPECT_DOUBLE_EQ(lines.front()["t"].get<double>(), 5.0);
}

TEST(ReplayRun, OptionsChangeWhatIsPosted) {
    const std::string rec = gestureRecording();
    {
        // With control off no event is printed, but the labels go on and are marked as a preview.
        const auto lines = run({"--control", "off"}, rec);
        EXPECT_TRUE(eventsOf(lines).empty());
        bool sawPreview = false;
        for (const auto& j : lines) {
            if (!j.contains("label")) continue;
            const std::string label = j["label"];
            const std::string suffix = " \u00b7 preview";
            // Sizes and offsets count bytes on both sides, so the non-ASCII dot does not upset the
            // comparison. The strict `>` asks for some text in front of the suffix.
            if (label.size() > suffix.size() &&
                label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0) {
                sawPreview = true;
            }
        }
        EXPECT_TRUE(sawPreview);
    }
    {
        // In this mode pointer movement is printed as "warp" instead of "move", while both presses
        // still come through.
        const auto ev = eventsOf(run({"--untrusted"}, rec));
        EXPECT_EQ(count(ev, "move"), 0u);
        EXPECT_GT(count(ev, "warp"), 0u);
        EXPECT_EQ(count(ev, "down"), 2u);
    }
    {
        // `false` and `0` both switch their setting off.
        const auto ev =
            eventsOf(run({"--set", "pinchClick=false", "--set", "twoFingerScroll=0"}, rec));
        EXPECT_EQ(count(ev, "down"), 0u);
        EXPECT_EQ(count(ev, "scroll"), 0u);
    }
    {
        // A smaller screen keeps every position on it.
        for (const auto& j : run({"--screen", "800x600"}, rec)) {
            if (!j.contains("x")) continue;
            // Positions count from 0, so the largest on an 800x600 screen are 799 and 599.
            EXPECT_LE(j["x"].get<double>(), 799);
            EXPECT_LE(j["y"].get<double>(), 599);
        }
    }
}

TEST(ReplayRun, UsesAStoredCalibration) {
    // A homography that maps the camera straight onto the screen.
    CalibrationData c;
    c.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.points = 4;
    c.kind = "direct";
    c.anchor = "aim";
    const auto path = std::filesystem::temp_directory_path() / "varrelin-run-calibration.json";
    // The file is closed at the end of this statement, before the program reads it.
    std::ofstream(path) << *encodeCalibration(c);
    const auto lines = run({"--calibration", path.string()}, gestureRecording());
    std::filesystem::remove(path);
    const auto ev = eventsOf(lines);
    ASSERT_FALSE(ev.empty());
    for (const auto& j : lines) {
        if (j.contains("event") && j["event"] == "down") {
            // Aim point x of the fixture near 0.51 of the image: about 0.51 * 1920.
            EXPECT_NEAR(j["x"].get<double>(), 0.51 * 1920, 80);
        }
    }
}

TEST(ReplayRun, BadInputIsAClearErrorWithStatusTwo) {
    const std::string rec = gestureRecording();
    const auto dir = std::filesystem::temp_directory_path();
    const auto badCalibration = dir / "varrelin-run-bad-calibration.json";
    // Readable JSON, but with two matrix entries instead of nine, so the refusal concerns the
    // calibration's content.
    std::ofstream(badCalibration) << "{\"h\": [1, 2]}";
    struct Row {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    };
    // `--screen` and `--accessibility` appear twice: once with a value that is not accepted and
    // once as the last argument with no value at all. The last row puts a broken line after a good
    // recording.
    const std::vector<Row> rows = {
        {{"-", "--screen", "wide"}, rec, "--screen"},
        {{"-", "--screen"}, rec, "--screen"},
        {{"-", "--set", "noSuchKey=1"}, rec, "noSuchKey"},
        {{"-", "--set", "scrollSpeed=fast"}, rec, "scrollSpeed"},
        {{"-", "--set", "=1"}, rec, "--set"},
        {{"-", "--control", "maybe"}, rec, "--control"},
        {{"-", "--accessibility", "maybe"}, rec, "--accessibility"},
        {{"-", "--accessibility"}, rec, "--accessibility"},
        {{"-", "--bogus"}, rec, "--bogus"},
        {{"-", "--calibration", (dir / "varrelin-no-such-file").string()}, rec, "cannot read"},
        {{"-", "--calibration", badCalibration.string()}, rec, "calibration"},
        {{(dir / "varrelin-no-such-recording").string()}, "", "cannot read"},
        {{}, "", "recording"},
        {{"-"}, rec + "{not json\n", "line"},
    };
    for (const auto& r : rows) {
        // The recording's name is part of each row instead of being added here, so a row can leave
        // it out or name a missing file.
        std::vector<std::string> argv = {VARRELIN_REPLAY_BIN, "run"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        const auto res = test::runProcess(argv, r.input);
        EXPECT_EQ(res.status, 2) << r.message;
        EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
    }
    // One of the rows reads this file, so it can go only after the loop; the EXPECT checks above
    // do not leave the test early.
    std::filesystem::remove(badCalibration);
}

/*
 * Feeds recordings of steady holds to the `calibrate` command and checks the one JSON line it
 * prints about the state reached when the input ends. The aim points come from the calibration
 * session's own targets, are turned into recorded frames, and go to the program as its input or as
 * a file. A calibration that is unfinished or has failed still exits with 0, because the program
 * did its work; wrong arguments and unreadable recordings exit with 2 and leave standard output
 * empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../mapping/CalibrationFrames.h"
#include "RunProcess.h"
#include "mapping/CalibSession.h"
#include "mapping/Homography.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;

namespace {

// A recording of holds at the aim points (2.4 s each, then 0.1 s without a hand), as JSON Lines.
std::string holds(const std::vector<Point>& aims, double seconds = 2.4) {
    std::string out;
    for (const auto& f : test::holdFrames(aims, 50.0, seconds, 0.1)) {
        RecordedFrame r{f.t, 960, 540, {}};
        // A frame without a hand is still written, with an empty hand list, so the gap between two
        // holds is part of the recording.
        if (f.hand) r.hands.push_back(*f.hand);
        out += encodeRecordedFrame(r) + "\n";
    }
    return out;
}

// Takes the targets from the session itself, so the recordings follow when the targets of a mode
// change.
std::vector<Point> aims(CalibMode mode) {
    return test::aimsFor(CalibSession::make(mode).targets);
}

// Adds `args` unchanged after the command name, so a case can leave out the mode or the recording
// to provoke the usage message.
test::ProcessResult calibrate(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{VARRELIN_REPLAY_BIN, "calibrate"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProcess(argv, input);
}

}  // namespace

TEST(ReplayCalibrate, AirTrackpadRecordingEndsDoneWithTheRecord) {
    const auto r =
        calibrate({"trackpad", "-", "--screen", "1512x982"}, holds(aims(CalibMode::trackpad)));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = test::lines(r.out);
    ASSERT_EQ(out.size(), 1u);
    const json j = json::parse(out[0]);
    EXPECT_EQ(j["phase"], "done");
    // Compared exactly, while the direct pointing test below allows an error of up to 1e-6.
    EXPECT_EQ(j["error"], 0.0);
    const json& rec = j["record"];
    EXPECT_EQ(rec["kind"], "trackpad");
    EXPECT_EQ(rec["anchor"], "aim");
    EXPECT_EQ(rec["points"], 4);
    EXPECT_EQ(rec["model"], "homography");
    EXPECT_EQ(rec["chirality"], 1);
    EXPECT_EQ(rec["samples"].size(), 4u);
    EXPECT_FALSE(rec.contains("lidAngle"));  // no motion sensor in a replay
    EXPECT_FALSE(rec.contains("q"));
    // The expected matrix is solved here from the ideal aim points, while the program works from
    // the recorded holds; hence the comparison entry by entry with a tolerance.
    const auto h = Homography::solve(aims(CalibMode::trackpad),
                                     CalibSession::make(CalibMode::trackpad).mapTargets);
    ASSERT_TRUE(h);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rec["h"][i].get<double>(), (*h)[i], 1e-6) << i;
    // The log lines go to standard error, with the gain for the chosen screen.
    for (const char* expected : {"calib capture 0 ", "calib capture 3 ",
                                 "calibration: air trackpad zone=0.32,", "gain=4.4x chirality=1"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }
}

TEST(ReplayCalibrate, DirectPointingRecordingEndsDone) {
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / "varrelin-calibrate-aim.jsonl";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(file) << holds(aims(CalibMode::aim));
    const auto r = calibrate({"aim", file.string()}, "");
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(file);
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(test::lines(r.out).at(0));
    EXPECT_EQ(j["phase"], "done");
    EXPECT_LT(j["error"].get<double>(), 1e-6);
    EXPECT_EQ(j["record"]["kind"], "direct");
    EXPECT_EQ(j["record"]["points"], 5);
    EXPECT_NE(r.err.find("calibration: direct centre-check="), std::string::npos) << r.err;
}

TEST(ReplayCalibrate, OutcomesBeforeTheEndAndFailures) {
    struct Case {
        const char* name;
        const char* mode;
        std::string recording;
        json expected;
    };
    // Corners of a square only 0.05 wide and high in image coordinates, which the program refuses
    // as too small.
    const std::vector<Point> small{{0.45, 0.4}, {0.5, 0.4}, {0.5, 0.45}, {0.45, 0.45}};
    const std::vector<Point> pad = aims(CalibMode::trackpad);
    // Two holds out of four leave `index` at 2, the number of targets captured so far. A hold of 1
    // s captures nothing, so its index stays 0, the same as for an empty recording.
    const Case cases[] = {
        {"two of four",
         "trackpad",
         holds({pad[0], pad[1]}),
         {{"phase", "collecting"}, {"index", 2}}},
        {"too short a hold", "aim", holds({pad[0]}, 1.0), {{"phase", "collecting"}, {"index", 0}}},
        {"empty recording", "aim", "", {{"phase", "collecting"}, {"index", 0}}},
        {"small area",
         "trackpad",
         holds(small),
         {{"phase", "failed"},
          {"message",
           "That area is too small to control the whole screen precisely. Spread the "
           "corners a little wider."}}},
    };
    for (const Case& c : cases) {
        const auto r = calibrate({c.mode, "-"}, c.recording);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const auto out = test::lines(r.out);
        ASSERT_EQ(out.size(), 1u) << c.name;
        // Whole objects are compared, so a missing or additional key fails the case just as a
        // wrong value does.
        EXPECT_EQ(json::parse(out[0]), c.expected) << c.name << ": " << out[0];
    }
}

TEST(ReplayCalibrate, BadInputIsAClearErrorWithStatus2) {
    // Short but well formed, so a refusal comes from the arguments or from the line a case
    // appends.
    const std::string good = holds({{0.5, 0.4}}, 0.2);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* says;
    };
    // "direct" is the kind written into the record, but the command line knows that mode as "aim",
    // so it is refused here.
    const Case cases[] = {
        {{}, "", "usage"},
        {{"trackpad"}, "", "usage"},
        {{"direct", "-"}, good, "trackpad or aim"},
        {{"aim", "/nonexistent/recording.jsonl"}, "", "cannot read"},
        {{"aim", "-", "--screen"}, good, "--screen"},
        {{"aim", "-", "--screen", "1920*1080"}, good, "--screen"},
        {{"aim", "-", "--screen", "0x1080"}, good, "--screen"},
        {{"aim", "-", "extra"}, good, "unexpected"},
        {{"aim", "-"}, good + "{\"t\": 1, \"size\": [960]}\n", "line"},
    };
    for (const Case& c : cases) {
        const auto r = calibrate(c.args, c.input);
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_TRUE(r.out.empty()) << name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << name << ": " << r.err;
    }
}

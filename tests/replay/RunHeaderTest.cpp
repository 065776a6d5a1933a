// Replaying recordings with a header, and dwell to click through varrelin-replay run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HandFixtures.h"
#include "RunProcess.h"
#include "mapping/CalibrationData.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;

namespace {

// Point still for `still` frames at 30 fps, move the hand away and back, point still again.
std::string dwellRecording(const std::optional<RecordingHeader>& header, int still) {
    // The header, when there is one, is the first line of the recording, ahead of the frames.
    // Without it the replay falls back on its own defaults, which the tests use as the baseline.
    std::string out = header ? encodeRecordingHeader(*header) + "\n" : "";
    double t = 5;
    Point wrist{0.5, 0.8};
    const auto add = [&](int n, Point move) {
        for (int i = 0; i < n; ++i) {
            // The wrist moves before its frame is written, so add(4, {0.02, 0}) starts at 0.52 and
            // ends at 0.58, and the way back ends on 0.5 again. Both rests are therefore on the
            // same spot, and only the movement between them can allow a second dwell click.
            wrist = wrist + move;
            out += encodeRecordedFrame(
                       {t, 960, 540, {test::HandBuilder::pose("point").at(wrist).build()}}) +
                   "\n";
            t += 1.0 / 30;
        }
    };
    add(still, {0, 0});
    add(4, {0.02, 0});
    add(4, {-0.02, 0});
    add(still, {0, 0});
    return out;
}

struct Run {
    std::vector<json> downs;  // without their times
    std::string err;
};

// Feeds the recording through standard input ("-") and keeps the button presses. The status check
// doesn't stop the test, so a caller indexing into downs has to check its size first. Inputs meant
// to be refused go to runProcess directly, because a status other than 0 fails here.
Run run(const std::vector<std::string>& extra, const std::string& input) {
    std::vector<std::string> argv = {VARRELIN_REPLAY_BIN, "run", "-"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = test::runProcess(argv, input);
    EXPECT_EQ(r.status, 0) << r.err;
    Run out{{}, r.err};
    for (const auto& l : test::lines(r.out)) {
        const json j = json::parse(l);
        // Output lines without an "event" key yield "" and are passed over.
        if (j.value("event", "") == "down") {
            json d = j;
            // With the time gone, whole events from two runs can be compared with ==.
            d.erase("t");
            out.downs.push_back(d);
        }
    }
    return out;
}

}  // namespace

TEST(ReplayRunDwell, SetRunsItAndTheHeaderCarriesIt) {
    // 40 still frames each time: 1.3 s, more than the 0.8 s dwell, less than two.
    const std::string plain = dwellRecording(std::nullopt, 40);
    EXPECT_TRUE(run({}, plain).downs.empty()) << "off unless asked";
    const auto on = run({"--set", "dwellClick=true"}, plain);
    ASSERT_EQ(on.downs.size(), 2u) << "once per resting place";
    EXPECT_NE(on.err.find("dwell click at"), std::string::npos);
    EXPECT_TRUE(run({"--set", "dwellClick=true", "--set", "dwellSeconds=2"}, plain).downs.empty())
        << "a longer dwell time than the rest";

    RecordingHeader h;
    h.settings = {{"dwellClick", true}, {"dwellSeconds", 2.0}};
    // No clicks here would also fit a header that was ignored, since dwell is off by default. The
    // next check rules that out: it sets only the dwell time, so its two clicks need the header's
    // dwellClick.
    EXPECT_TRUE(run({}, dwellRecording(h, 40)).downs.empty()) << "the header's dwell time applies";
    EXPECT_EQ(run({"--set", "dwellSeconds=0.8"}, dwellRecording(h, 40)).downs.size(), 2u)
        << "--set overrides the header";

    // An unknown setting is reported on stderr and skipped, while the known one beside it still
    // takes effect.
    h.settings = {{"aSettingFromTheFuture", true}, {"dwellClick", true}};
    const auto future = run({}, dwellRecording(h, 40));
    EXPECT_EQ(future.downs.size(), 2u);
    EXPECT_NE(future.err.find("\"aSettingFromTheFuture\" ignored"), std::string::npos);
}

TEST(ReplayRunDwell, HeaderCalibrationIsUsedUnlessOneIsGiven) {
    CalibrationData c;
    c.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.points = 4;
    c.kind = "direct";
    c.anchor = "aim";
    RecordingHeader h;
    h.settings = {{"dwellClick", true}};
    h.calibration = *encodeCalibration(c);
    const auto withHeader = run({}, dwellRecording(h, 40));
    h.calibration.reset();
    const auto without = run({}, dwellRecording(h, 40));
    ASSERT_FALSE(withHeader.downs.empty());
    ASSERT_FALSE(without.downs.empty());
    // The identity homography puts the aim point of the fixture near 0.51 of the width.
    EXPECT_NEAR(withHeader.downs[0]["x"].get<double>(), 0.51 * 1920, 80);
    // The differences in x and y are added, so a shift along either axis counts towards the 20
    // points.
    EXPECT_GT(
        std::abs(withHeader.downs[0]["x"].get<double>() - without.downs[0]["x"].get<double>()) +
            std::abs(withHeader.downs[0]["y"].get<double>() - without.downs[0]["y"].get<double>()),
        20)
        << "the calibration moved the click";

    // Well-formed JSON, but "h" is a string where a calibration has nine numbers. The replay must
    // end with status 2 instead of carrying on uncalibrated.
    h.calibration = R"({"h": "not a homography"})";
    const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-"}, dwellRecording(h, 5));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("calibration record is not readable"), std::string::npos) << r.err;
}

// Two quick pinches on one spot, about 0.13 s apart.
std::string doubleClickRecording(const std::optional<RecordingHeader>& header) {
    std::string out = header ? encodeRecordingHeader(*header) + "\n" : "";
    double t = 5;
    const auto add = [&](const std::string& pose, int n) {
        for (int i = 0; i < n; ++i) {
            out += encodeRecordedFrame(
                       {t, 960, 540, {test::HandBuilder::pose(pose).at({0.5, 0.8}).build()}}) +
                   "\n";
            t += 1.0 / 30;
        }
    };
    add("point", 20);
    // The pinches start at frames 20 and 24, so 4/30 = 0.133 s apart: inside the default 0.4 s
    // interval, outside the 0.1 s one that the header test records.
    add("pinch", 2);
    add("point", 2);
    add("pinch", 2);
    add("point", 10);
    return out;
}

TEST(ReplayRunHeader, DisplayComesFromTheHeaderUnlessGiven) {
    const auto plain = run({}, doubleClickRecording(std::nullopt));
    ASSERT_EQ(plain.downs.size(), 2u);
    EXPECT_EQ(plain.downs[1]["clicks"], 2) << "a double click at the default 0.4 s";

    RecordingHeader h;
    h.display = RecordedDisplay{{2560, 1440}, 2, 0.1};
    const auto recorded = run({}, doubleClickRecording(h));
    ASSERT_EQ(recorded.downs.size(), 2u);
    // The product is taken first and in floating point, so x = 960 becomes 1280; 2560 / 1920 on
    // its own would be integer division and give 1.
    EXPECT_EQ(recorded.downs[1]["clicks"], 1) << "two clicks: the recording's interval is 0.1 s";
    // The same hand on a larger screen: the same place on it, in more points.
    EXPECT_NEAR(recorded.downs[0]["x"].get<double>(),
                plain.downs[0]["x"].get<double>() * 2560 / 1920, 1);
    EXPECT_NEAR(recorded.downs[0]["y"].get<double>(),
                plain.downs[0]["y"].get<double>() * 1440 / 1080, 1);

    // Both options contradict the header: the smaller screen must bring back the plain run's
    // point, and 0.5 s must join the pinches into a double click again.
    const auto told =
        run({"--screen", "1920x1080", "--double-click", "0.5"}, doubleClickRecording(h));
    ASSERT_EQ(told.downs.size(), 2u);
    EXPECT_EQ(told.downs[0], plain.downs[0]) << "the command line wins";
    EXPECT_EQ(told.downs[1]["clicks"], 2);

    // Two values below the range, one above it and one that is no number.
    for (const char* bad : {"0", "9", "x", "0.01"}) {
        const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-", "--double-click", bad},
                                        doubleClickRecording(h));
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--double-click needs seconds from 0.05 to 5"), std::string::npos)
            << r.err;
    }
}

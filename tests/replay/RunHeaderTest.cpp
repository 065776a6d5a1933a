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
    // A header takes the first line; without one the recording starts directly with its first
    // frame.
    std::string out = header ? encodeRecordingHeader(*header) + "\n" : "";
    double t = 5;
    Point wrist{0.5, 0.8};
    // Writes `n` frames, shifting the hand by `move` before each. Position and time carry on from
    // one call to the next.
    const auto add = [&](int n, Point move) {
        for (int i = 0; i < n; ++i) {
            wrist = wrist + move;
            out += encodeRecordedFrame(
                       {t, 960, 540, {test::HandBuilder::pose("point").at(wrist).build()}}) +
                   "\n";
            t += 1.0 / 30;
        }
    };
    add(still, {0, 0});
    // Four steps of 0.02 take the hand 0.08 to the side, and the next four bring it back to where
    // it first rested.
    add(4, {0.02, 0});
    add(4, {-0.02, 0});
    add(still, {0, 0});
    return out;
}

struct Run {
    std::vector<json> downs;
    std::string err;
};

Run run(const std::vector<std::string>& extra, const std::string& input) {
    std::vector<std::string> argv = {VARRELIN_REPLAY_BIN, "run", "-"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = test::runProcess(argv, input);
    // Reports a failure but carries on; a test that expects a refusal calls runProcess itself.
    EXPECT_EQ(r.status, 0) << r.err;
    Run out{{}, r.err};
    for (const auto& l : test::lines(r.out)) {
        const json j = json::parse(l);
        // The default value lets lines without an "event" key pass through as no match.
        if (j.value("event", "") == "down") out.downs.push_back(j);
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
    EXPECT_TRUE(run({}, dwellRecording(h, 40)).downs.empty()) << "the header's dwell time applies";
    // The header still supplies `dwellClick` here, so the two sources are merged key by key: only
    // the dwell time is replaced.
    EXPECT_EQ(run({"--set", "dwellSeconds=0.8"}, dwellRecording(h, 40)).downs.size(), 2u)
        << "--set overrides the header";

    // An unknown key is reported and skipped, while the known one beside it still takes effect,
    // hence the two clicks.
    h.settings = {{"aSettingFromTheFuture", true}, {"dwellClick", true}};
    const auto future = run({}, dwellRecording(h, 40));
    EXPECT_EQ(future.downs.size(), 2u);
    EXPECT_NE(future.err.find("\"aSettingFromTheFuture\" ignored"), std::string::npos);
}

TEST(ReplayRunDwell, HeaderCalibrationIsUsedUnlessOneIsGiven) {
    CalibrationData c;
    // The identity matrix, so a point keeps its image coordinates as fractions of the screen.
    c.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.points = 4;
    c.kind = "direct";
    c.anchor = "aim";
    RecordingHeader h;
    h.settings = {{"dwellClick", true}};
    h.calibration = *encodeCalibration(c);
    const auto withHeader = run({}, dwellRecording(h, 40));
    // The second run differs only in the missing calibration, so a shifted click can have no other
    // cause.
    h.calibration.reset();
    const auto without = run({}, dwellRecording(h, 40));
    // Both lists must have an entry before `downs[0]` is read below.
    ASSERT_FALSE(withHeader.downs.empty());
    ASSERT_FALSE(without.downs.empty());
    // The identity homography puts the aim point of the fixture near 0.51 of the width.
    EXPECT_NEAR(withHeader.downs[0]["x"].get<double>(), 0.51 * 1920, 80);
    EXPECT_GT(
        std::abs(withHeader.downs[0]["x"].get<double>() - without.downs[0]["x"].get<double>()) +
            std::abs(withHeader.downs[0]["y"].get<double>() - without.downs[0]["y"].get<double>()),
        20)
        << "the calibration moved the click";

    // Valid JSON, but `h` is a string. Unlike an unknown setting, a calibration that cannot be
    // read stops the run with status 2.
    h.calibration = R"({"h": "not a homography"})";
    const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-"}, dwellRecording(h, 5));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("calibration record is not readable"), std::string::npos) << r.err;
}

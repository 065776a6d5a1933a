/*
 * Runs the replay program's `analyze` command as a separate process and checks what it prints for
 * hands built with HandBuilder. Recordings are encoded in memory as JSON Lines and handed over as
 * the process's input, with "-" in place of a file name. The tests then read the exit status, the
 * printed JSON lines and the error text from the result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HandFixtures.h"
#include "RunProcess.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;

namespace {

std::string recording(const std::vector<std::string>& poses) {
    std::string out;
    double t = 0;
    for (const auto& p : poses) {
        RecordedFrame f{t, 960, 540, {test::HandBuilder::pose(p).build()}};
        if (p == "point") f.hands.push_back(HandSample{});  // a second hand without joints
        out += encodeRecordedFrame(f) + "\n";
        t += 1.0 / 30;
    }
    return out;
}

}  // namespace

TEST(ReplayAnalyze, NamesPosesAndPrintsEveryFeature) {
    const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "analyze", "-"},
                                    recording({"point", "pinch", "twoFinger", "openPalm", "fist"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = test::lines(r.out);
    // Five frames give five lines for their first hand, and the "point" frame adds one for its
    // second hand: 5 + 1 = 6.
    ASSERT_EQ(out.size(), 6u);
    std::vector<std::string> poses;
    for (const auto& l : out) {
        const json j = json::parse(l);
        // A hand without joints still gets its line, with null in place of pose and features; it
        // is skipped here so that `poses` ends up with one name per frame.
        if (j["hand"] == 1) {
            EXPECT_TRUE(j["pose"].is_null());
            EXPECT_TRUE(j["features"].is_null());
            continue;
        }
        poses.push_back(j["pose"]);
        for (const char* k :
             {"indexTip", "thumbTip", "middleTip", "ext", "straightness", "reach", "pinch",
              "midPinch", "fingerLift", "knuckles", "palm", "indexDir", "aimPoint"}) {
            EXPECT_TRUE(j["features"].contains(k)) << k;
        }
    }
    EXPECT_EQ(poses,
              (std::vector<std::string>{"Point", "Pinch", "Two fingers", "Open hand", "Fist"}));
}

TEST(ReplayAnalyze, PinchSensitivityMovesTheThreshold) {
    // Thumb 0.035 image heights from the index tip: pinch ~0.17 palms.
    RecordedFrame f{0, 960, 540, {test::HandBuilder::pose("point").thumbToIndex(0.035).build()}};
    const std::string in = encodeRecordedFrame(f) + "\n";
    const auto loose = test::runProcess({VARRELIN_REPLAY_BIN, "analyze", "-"}, in);
    const auto tight =
        test::runProcess({VARRELIN_REPLAY_BIN, "analyze", "--pinch-sensitivity", "0", "-"}, in);
    ASSERT_EQ(loose.status, 0) << loose.err;
    ASSERT_EQ(tight.status, 0) << tight.err;
    // Both runs read the same frame, so only the sensitivity option can account for the different
    // pose.
    EXPECT_EQ(json::parse(loose.out)["pose"], "Pinch");
    EXPECT_NE(json::parse(tight.out)["pose"], "Pinch");
}

TEST(ReplayAnalyze, BadInputExitsWithTwoAndSaysWhere) {
    const std::string good = recording({"point"});
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string expect;
    } cases[] = {
        {{"analyze", "-"}, good + "{\"t\": 1}\n", "line 2"},
        {{"analyze", "/nonexistent/file.jsonl"}, "", "cannot read"},
        {{"analyze"}, "", "name a recording"},
        {{"analyze", "--pinch-sensitivity", "abc", "-"}, good, "not a number"},
        {{"nosuchcommand"}, "", "unknown command"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VARRELIN_REPLAY_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = test::runProcess(argv, c.input);
        EXPECT_EQ(r.status, 2) << c.expect;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    }
}

// varrelin-replay detect, run as a user would: photographs in, hand recording out, and piped into
// analyze it names the pose.
#ifdef VARRELIN_REPLAY_BIN
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DetectorSupport.h"
#include "RunProcess.h"

using namespace varrelin;

// Feeds the output of detect unchanged into analyze, so the recording format is checked from the
// writing and the reading side.
TEST(ReplayDetect, PhotographToRecordingToPose) {
    VARRELIN_REQUIRE_MODELS();
    VARRELIN_REQUIRE_SHARED_DATA();
    const auto dir = test::sharedDataDir() / "images";
    const auto detected = test::runProcess(
        {VARRELIN_REPLAY_BIN, "detect", (dir / "point/subhi_15_pic00021.jpg").string(),
         (dir / "no_hand/tfjs_depth-estimation_portrait.jpg").string()});
    ASSERT_EQ(detected.status, 0) << detected.err;
    const auto out = test::lines(detected.out);
    // A photograph without a hand still gets its line, with an empty hands list.
    ASSERT_EQ(out.size(), 2u);
    const auto first = nlohmann::json::parse(out[0]);
    const auto second = nlohmann::json::parse(out[1]);
    EXPECT_EQ(first["hands"].size(), 1u);
    EXPECT_EQ(first["hands"][0]["joints"].size(), 21u);
    EXPECT_EQ(first["size"][0], 640);
    EXPECT_EQ(second["hands"].size(), 0u);
    // The photographs become frames of one recording, so time has to advance from one line to the
    // next.
    EXPECT_GT(second["t"].get<double>(), first["t"].get<double>());

    // The dash makes analyze read standard input, which gets both lines. The frame without a hand
    // yields no pose, so two lines in give one line out.
    const auto analyzed = test::runProcess({VARRELIN_REPLAY_BIN, "analyze", "-"}, detected.out);
    ASSERT_EQ(analyzed.status, 0) << analyzed.err;
    const auto poses = test::lines(analyzed.out);
    ASSERT_EQ(poses.size(), 1u) << "one line per hand";
    EXPECT_EQ(nlohmann::json::parse(poses[0])["pose"], "Point");
}

TEST(ReplayDetect, BadInputIsReported) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"detect"}, "name one or more"},
        {{"detect", "--palm", "huge", "x.jpg"}, "lite or full"},
        {{"detect", "--threads", "0", "x.jpg"}, "--threads"},
    };
    // The message is matched as a fragment of standard error, so the wording around it may change.
    for (const auto& c : cases) {
        std::vector<std::string> argv{VARRELIN_REPLAY_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = test::runProcess(argv);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The cases above fail on their arguments alone and come before the models are required; the
    // missing photograph is tried after that.
    VARRELIN_REQUIRE_MODELS();
    const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "detect", "/nonexistent/photo.jpg"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent/photo.jpg"), std::string::npos) << r.err;
}
#endif

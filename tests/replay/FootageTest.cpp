#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "RunProcess.h"
#include "TestData.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// The hand models, or empty when they have not been fetched.
fs::path models() {
    fs::path dir;
    if (const char* env = std::getenv("VARRELIN_MODEL_DIR"); env && *env) dir = env;
#ifdef VARRELIN_MODEL_DIR
    else
        dir = VARRELIN_MODEL_DIR;
#endif
    for (const char* m : {"palm_detection_lite.tflite", "palm_detection_full.tflite",
                          "hand_landmark_lite.tflite", "hand_landmark_full.tflite"}) {
        if (dir.empty() || !fs::exists(dir / m)) return {};
    }
    return dir;
}

// A clip and when (seconds into it) its hand shows a pinch; a button may go down only inside
// one of these spans, and come up at most `release` seconds after one ends (the hand has to be
// seen open, or lost for a few frames, before the button is let go).
struct Clip {
    const char* file;
    std::vector<std::pair<double, double>> pinches;
    bool onlyMoves = false;  // nothing but pointer moves may come out of it at all
};

constexpr double kSlack = 0.2;    // the labels' times are read off the footage by eye
constexpr double kRelease = 0.5;  // six lost frames at 25-30 fps, plus the open frames

const std::vector<Clip> kClips = {
    {"dex_hand_pinch_fist_10-20.7s.mp4", {{2.0, 2.8}, {5.0, 5.8}}},
    {"selfie_openpalm_thumbsup_6s.mp4", {}},
    {"tfjs_asl_hand_25fps_13s.mp4", {}},
    {"opencv_vtest_pedestrians_nohand_8s.mp4", {}, true},
};

bool within(double t, const Clip& c, double after) {
    for (const auto& [from, to] : c.pinches) {
        if (t >= from - kSlack && t <= to + kSlack + after) return true;
    }
    return false;
}

class Footage : public ::testing::TestWithParam<Clip> {};

TEST_P(Footage, RunsStablyAndClicksOnlyWhileTheHandPinches) {
    const Clip& clip = GetParam();
    VARRELIN_REQUIRE_SHARED_DATA();
    const fs::path video = varrelin::test::sharedDataDir() / "videos" / clip.file;
    if (!fs::exists(video)) GTEST_SKIP() << video << " is missing";
    const fs::path dir = models();
    if (dir.empty()) {
        GTEST_SKIP() << "hand models not found: run scripts/fetch-models.sh (or set "
                        "VARRELIN_MODEL_DIR)";
    }
    setenv("VARRELIN_MODEL_DIR", dir.c_str(), 1);

    const std::vector<std::string> argv = {VARRELIN_REPLAY_BIN, "run", video.string()};
    const auto a = varrelin::test::runProcess(argv);
    ASSERT_EQ(a.status, 0) << a.err;
    const auto b = varrelin::test::runProcess(argv);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out) << "two runs of the same clip differ";

    std::map<std::string, int> events;
    int labels = 0;
    double last = 0;
    bool down = false;
    for (const auto& l : varrelin::test::lines(a.out)) {
        const json j = json::parse(l, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << l;
        const double t = j.value("t", 0.0);
        last = std::max(last, t);
        if (!j.contains("event")) {
            ++labels;
            continue;
        }
        const std::string e = j["event"];
        ++events[e];
        if (clip.onlyMoves) {
            EXPECT_EQ(e, "move") << "at " << t << " s: " << l;
            continue;
        }
        if (e == "down" || e == "rightDown") {
            EXPECT_TRUE(within(t, clip, 0)) << e << " at " << t << " s, with no pinch in view";
            down = e == "down";
        } else if (e == "up") {
            EXPECT_TRUE(down) << "up at " << t << " s without a down";
            EXPECT_TRUE(within(t, clip, kRelease)) << "up at " << t << " s, long after a pinch";
            down = false;
        }
    }
    EXPECT_FALSE(down) << "the clip ends with the button held";

    std::string summary;
    for (const auto& [kind, n] : events) summary += " " + kind + "=" + std::to_string(n);
    std::printf("footage %s: last output at %.2f s, %d label changes, events:%s\n", clip.file, last,
                labels, summary.empty() ? " none" : summary.c_str());
}

INSTANTIATE_TEST_SUITE_P(Clips, Footage, ::testing::ValuesIn(kClips), [](const auto& info) {
    std::string n = info.param.file;
    n = n.substr(0, n.find('_', n.find('_') + 1));
    return n;
});

}  // namespace

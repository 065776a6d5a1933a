// Hostile hand recordings fed to `varrelin-replay run`: every file of the kept fuzz corpus
// (truncated lines, NaN and huge times, huge joints and picture sizes, headers and lines out of
// range) ends in seconds with status 0 or 2, and whatever it posted is a number on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "RunProcess.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The screen a replay of this file posts to: the header's display, else the default.
Size screenOf(const fs::path& file) {
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    const auto header = parseRecordingHeader(first);
    if (header && *header && (*header)->display) return (*header)->display->points;
    return {1920, 1080};
}

// Why an event of the replay's output is no event a desktop can take, or empty.
std::string unfit(const json& j, Size screen) {
    const std::string kind = j.value("event", "");
    if (kind == "scroll") {
        if (!j["amount"].is_number_integer()) return "a scroll amount that is no whole number";
        const long long a = j["amount"].get<long long>();
        if (a == 0 || std::llabs(a) > 400) return "a scroll of " + std::to_string(a);
        return {};
    }
    for (const char* k : {"x", "y"}) {
        if (!j.contains(k) || !j[k].is_number()) return std::string("no number for ") + k;
    }
    const double x = j["x"].get<double>(), y = j["y"].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return "a point that is no number";
    if (x < 0 || y < 0 || x > screen.width || y > screen.height) return "a point off the screen";
    if (j.contains("clicks") && !(j["clicks"].get<int>() >= 1 && j["clicks"].get<int>() <= 3)) {
        return "a click count of " + j["clicks"].dump();
    }
    return {};
}

}  // namespace

TEST(HostileRecordings, EndInSecondsAndPostOnlyNumbersOnTheScreen) {
    const fs::path corpus = fs::path(VARRELIN_SOURCE_DIR) / "fuzz/corpus/hand_recording";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    int files = 0, refused = 0, posting = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const fs::path file = entry.path();
        SCOPED_TRACE(file.filename().string());
        ++files;
        const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", file.string()}, "", {},
                                        std::chrono::seconds(60));
        ASSERT_FALSE(r.timedOut) << "still running after a minute";
        ASSERT_TRUE(r.status == 0 || r.status == 2) << "status " << r.status << "\n" << r.err;
        if (r.status == 2) {
            ++refused;
            // The reason, and for a broken line its number.
            EXPECT_NE(r.err.find("run: "), std::string::npos) << r.err;
        }
        const Size screen = screenOf(file);
        bool posted = false;
        for (const auto& line : test::lines(r.out)) {
            const json j = json::parse(line, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << "not JSON: " << line;
            if (!j.contains("event")) continue;
            posted = true;
            EXPECT_EQ(unfit(j, screen), "") << line;
        }
        posting += posted;
    }
    // The corpus holds both kinds, and files that get far enough to post.
    EXPECT_GE(files, 30);
    EXPECT_GT(refused, 10);
    EXPECT_GT(posting, 10);
}

// Times the replay's clock cannot step through are refused with their line; a jump that it can
// step through is played.
TEST(HostileRecordings, HugeTimesAreRefusedWithTheirLine) {
    const std::string frame = R"(, "size": [960, 540], "hands": []})";
    const struct {
        std::string text;
        int status;
        const char* message;
    } cases[] = {
        {"{\"t\": 1e15" + frame + "\n", 2, "line 1: \"t\" must be within 1e9 seconds of 0"},
        {"{\"t\": 5" + frame + "\n{\"t\": 1e300" + frame + "\n", 2, "line 2: \"t\""},
        {"{\"t\": 5" + frame + "\n{\"t\": -1e12" + frame + "\n", 2, "line 2: \"t\""},
        {"{\"t\": 5" + frame + "\n{\"t\": 5.01, \"tick\": true}\n{\"t\": 1e16, \"tick\": true}\n",
         2, "line 3: \"t\""},
        {"{\"t\": 5" + frame + "\n{\"t\": 9e8" + frame + "\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-"}, c.text, {},
                                        std::chrono::seconds(60));
        ASSERT_FALSE(r.timedOut) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

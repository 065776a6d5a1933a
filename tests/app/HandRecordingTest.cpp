// A hand recording saved from the running application replays to the same gestures: the real
// `varrelin` plays recorded hands on a private X server, saves the last minute, and
// `varrelin-replay run` of that file must press, click and drag exactly where the application did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "AppProcess.h"
#include "HandFixtures.h"
#include "RunProcess.h"
#include "tracking/Recording.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

// Rest on one spot (a dwell click), move on and pinch (a click), pinch and move (a drag), then
// open the hand, which the player holds as long as the application runs.
std::string sessionRecording() {
    return ScriptedRecording({0.45, 0.8})
        .add("point", 40)
        .add("point", 10, {0.004, 0})
        .add("pinch", 3)
        .add("point", 12)
        .add("pinch", 8)
        .add("pinch", 20, {0.005, 0})
        .add("point", 6)
        .add("openPalm", 45)
        .text();
}

// The lines of the engine's log that say what was posted, without their time stamps.
std::vector<std::string> gestureLines(const std::string& log) {
    static const char* const kinds[] = {"dwell click at", "press at",   "click (release)",
                                        "click at",       "drag start", "right-click"};
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        for (const char* k : kinds) {
            const size_t at = line.find(k);
            if (at != std::string::npos) {
                out.push_back(line.substr(at));
                break;
            }
        }
    }
    return out;
}

TEST(HandRecording, SavedFromTheAppReplaysToTheSameGestures) {
    TempFile hands(sessionRecording());
    ASSERT_FALSE(hands.path().empty());
    AppProcess app({"--hands", hands.path()});
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    ASSERT_TRUE(app.set("engine", "dwellClick", "true"));
    ASSERT_TRUE(app.set("engine", "snapToButtons", "false"));  // no controls to snap to in a replay

    // The preview frames before stay in the recording with control off.
    ASSERT_NO_FATAL_FAILURE(playAfreshWithControl(app));
    ASSERT_TRUE(
        AppProcess::waitFor([&] { return app.log().find("drag start") != std::string::npos; }, 30s))
        << app.log();
    // The drag ends with the open hand; give the held last frame a moment more.
    std::this_thread::sleep_for(1500ms);

    const auto saved = std::filesystem::temp_directory_path() /
                       ("varrelin-saved-hands-" + std::to_string(::getpid()) + ".jsonl");
    const auto reply = app.command("call engine saveHandRecordingTo \"" + saved.string() + "\"");
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    const std::string note = app.get("engine", "recordingNote").dump();
    EXPECT_NE(note.find("Saved"), std::string::npos) << note;
    EXPECT_NE(note.find("hand positions only"), std::string::npos) << note;
    const auto expected = gestureLines(app.log());
    ASSERT_GE(expected.size(), 4u) << app.log();
    EXPECT_EQ(expected[0].rfind("dwell click at", 0), 0u) << expected[0];

    // Nothing but the header, hand frames and the engine's other steps in the file: no image.
    std::ifstream in(saved);
    size_t lines = 0, frames = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const auto j = nlohmann::json::parse(line);
        if (lines == 0) {
            EXPECT_EQ(j.size(), 1u);
            EXPECT_TRUE(j.contains("recording"));
            continue;
        }
        const auto event = parseRecordedEvent(line);
        EXPECT_TRUE(event) << line;
        if (!j.contains("hands")) continue;
        ++frames;
        for (const auto& [k, v] : j.items())
            EXPECT_TRUE(k == "t" || k == "size" || k == "hands") << k;
    }
    EXPECT_GT(frames, 100u);

    const auto replay = runProcess({VARRELIN_REPLAY_BIN, "run", saved.string()});
    std::filesystem::remove(saved);
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(gestureLines(replay.err), expected) << "application log:\n" << app.log();
}

}  // namespace
}  // namespace varrelin::test

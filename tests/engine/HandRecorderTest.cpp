// The hand recording a user can send: the last minute in memory, saved or streamed to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "HandFixtures.h"
#include "engine/HandRecorder.h"
#include "settings/Settings.h"

namespace varrelin::test {
namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart; tests within one process share the path, and each
// removes it at its end. Declare it before anything that holds a file in it, so that it is
// destroyed last.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("hand-recorder-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Opens the file anew at each call and so sees what has been written out, not what a writer still
// buffers. A missing file gives an empty list.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// x is the wrist's position, which lets a test recognise a hand again after reading it back.
HandSample pointing(double x) {
    return HandBuilder::pose("point").at({x, 0.8}).build();
}

// The 91 frames are one second apart, from 100 to 190. The frame exactly 60 s old is still kept,
// which makes 61 and not 60.
TEST(HandRecorder, KeepsTheLastMinuteOnly) {
    HandRecorder r;
    for (int i = 0; i <= 90; ++i) r.add(100 + i, {pointing(0.5)}, {960, 540}, true);
    const auto frames = r.recent();
    ASSERT_EQ(frames.size(), 61u);
    EXPECT_EQ(frames.front().t, 130);
    EXPECT_EQ(frames.back().t, 190);
}

TEST(HandRecorder, SavedFileReadsBackWithHeaderAndHoldsNoImageData) {
    TempDir dir;
    MemorySettingsStore store;
    Settings settings(store);
    settings.load();
    settings.set(settings.dwellClick, true);
    HandRecorder r;
    // The two frames differ in hands and in touch control, so a value taken from the wrong frame
    // or from the time of saving shows up.
    r.add(10.5, {pointing(0.4), pointing(0.7)}, {1280, 720}, false);
    r.add(10.55, {}, {1280, 720}, true);
    const std::string calibration = R"({"kind":"direct"})";
    const fs::path file = dir.path / "hands.jsonl";
    const auto saved = r.save(file, recordingHeaderOf(settings, calibration));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(saved->frames, 2u);
    EXPECT_NEAR(saved->seconds, 0.05, 1e-9);

    // Every line is the header or a frame: time, size, hands with joints. Nothing else.
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        std::set<std::string> keys;
        for (const auto& [k, v] : j.items()) keys.insert(k);
        if (i == 0) {
            EXPECT_EQ(keys, std::set<std::string>{"recording"});
        } else {
            EXPECT_EQ(keys, (std::set<std::string>{"t", "size", "hands", "control"}));
            EXPECT_EQ(j["control"], i == 2) << "touch control as it was at that frame";
            for (const auto& h : j["hands"]) {
                for (const auto& [k, v] : h.items()) EXPECT_TRUE(k == "chirality" || k == "joints");
            }
        }
    }
    std::ifstream in(file);
    RecordingReader reader(in);
    const auto next = reader.next();
    // Two layers: the outer result tells whether reading worked, the inner one whether there was a
    // frame.
    ASSERT_TRUE(next) << next.message();
    const auto& first = *next;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->t, 10.5);
    EXPECT_EQ(first->width, 1280);
    ASSERT_EQ(first->hands.size(), 2u);
    EXPECT_EQ(first->hands[1].p(JointName::wrist), (Point{0.7, 0.8}));
    // Asked for after the first next(), which has read past the header line.
    ASSERT_TRUE(reader.header());
    EXPECT_EQ(reader.header()->settings, settings.values());
    EXPECT_EQ(reader.header()->calibration, calibration);
}

TEST(HandRecorder, RefusesWhatItCannotSaveAndSaysWhy) {
    HandRecorder r;
    // Must come before the first add, since having no frame is the reason for this refusal.
    const auto unseen = r.save("/tmp/never-written.jsonl", {});
    ASSERT_FALSE(unseen);
    EXPECT_NE(unseen.message().find("not delivered a frame"), std::string::npos)
        << unseen.message();
    // A frame without hands is enough to get past the first refusal, so the next one is about the
    // path.
    r.add(1, {}, {960, 540}, true);
    const auto unwritable = r.save("/nonexistent-dir/hands.jsonl", {});
    ASSERT_FALSE(unwritable);
    EXPECT_NE(unwritable.message().find("cannot write /nonexistent-dir/hands.jsonl"),
              std::string::npos)
        << unwritable.message();
    // A stream reports a bad path when it is started, not at the first frame.
    const auto streaming = r.recordTo("/nonexistent-dir/hands.jsonl", {});
    ASSERT_FALSE(streaming);
    EXPECT_NE(streaming.message().find("cannot write /nonexistent-dir/hands.jsonl"),
              std::string::npos)
        << streaming.message();
}

// What is written must be on disk after each add; a line left in a buffer would make the count
// fall short.
TEST(HandRecorder, StreamsEveryFrameAsItComes) {
    TempDir dir;
    HandRecorder r;
    r.add(1, {pointing(0.1)}, {960, 540}, true);  // before recording began: not in the file
    const fs::path file = dir.path / "session.jsonl";
    const auto recording = r.recordTo(file, {});
    ASSERT_TRUE(recording) << recording.message();
    EXPECT_EQ(linesOf(file).size(), 1u) << "the header is there at once";
    for (int i = 0; i < 3; ++i) {
        r.add(2 + i, {pointing(0.2 + 0.1 * i)}, {960, 540}, true);
        // Read while the recorder still holds the file open: each frame is already there.
        const auto lines = linesOf(file);
        // The header plus i + 1 frames: two lines after the first add, four after the third. The
        // earlier frame at time 1 would make it one more.
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 + i));
        const auto f = parseRecordedFrame(lines.back());
        ASSERT_TRUE(f) << f.message();
        EXPECT_EQ(f->t, 2 + i);
    }
}

}  // namespace
}  // namespace varrelin::test

// The hand recording a user can send: the last minute in memory, saved or streamed to a file,
// with every step of the engine that can change what it posts and what changed behind its back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "EngineFakes.h"
#include "HandFixtures.h"
#include "common/Clock.h"
#include "engine/HandRecorder.h"
#include "settings/Settings.h"

namespace varrelin::test {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test programs running side by side out of each other's files.
// Two of these alive in one process would share the directory, and the first to go would delete
// the other's files, so a test holds just one.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("hand-recorder-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

HandSample pointing(double x) {
    return HandBuilder::pose("point").at({x, 0.8}).build();
}

// A keyboard whose last key press is at a time the test sets.
class Keyboard final : public UserInput {
  public:
    explicit Keyboard(const Clock& clock) : clock_(clock) {}
    double secondsSinceLastKeyDown() const override {
        // The interface gives an age, not a time, so the clock has to stand at the step's time
        // before the recorder asks: a press at 175.5 seen at 176 is 0.5 s old. Without a press the
        // age is 1e12 s, which the recorder must take as no press at all.
        return lastKey ? clock_.now() - *lastKey : 1e12;
    }
    std::optional<double> lastKey;

  private:
    const Clock& clock_;
};

// A recorder looking at its own settings, keyboard, pointer and display, on a manual clock.
struct Watched {
    // The recorder comes last among the members because its sources point at the ones above: they
    // have to exist before it and outlive it.
    ManualClock clock{100};
    MemorySettingsStore store;
    Settings settings{store};
    Keyboard keyboard{clock};
    FakeDisplay display{{2560, 1440}};
    // The recorder reads this through its callback, so a test moves the pointer by assigning a new
    // time. The start value of -100 stands for never and must not appear in a header.
    double pointerT = -100;
    HandRecorder recorder{HandRecorder::Sources{
        .clock = &clock,
        .settings = &settings,
        .userInput = &keyboard,
        .display = &display,
        .userPointerT = [this] { return pointerT; },
        .trusted = {},
    }};
    Watched() { settings.load(); }
    // Every call runs at its time, as the engine queue would.
    void frame(double t, double x = 0.5) {
        // The clock goes first: the keyboard works out its age from it, so with the clock still at
        // the previous step a key press would be dated wrongly.
        clock.set(t);
        recorder.add(t, {pointing(x)}, {960, 540});
    }
    void tick(double t) {
        clock.set(t);
        recorder.tick(t);
    }
};

// Tries the alternatives in turn; what matches none of them comes out as "display". A type added
// to the variant therefore needs its own line here, or it is counted as a display change.
std::string kindOf(const RecordedEvent& e) {
    return std::visit(
        [](const auto& w) -> std::string {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, RecordedFrame>) return "frame";
            if constexpr (std::is_same_v<W, GlideTick>) return "tick";
            if constexpr (std::is_same_v<W, ControlSwitched>) return "control";
            if constexpr (std::is_same_v<W, KnockFelt>) return "knock";
            if constexpr (std::is_same_v<W, CalibrationCollecting>) return "calibrating";
            if constexpr (std::is_same_v<W, CalibrationInstalled>) return "calibration";
            if constexpr (std::is_same_v<W, SettingsChanged>) return "settings";
            if constexpr (std::is_same_v<W, KeyPressed>) return "keyDown";
            if constexpr (std::is_same_v<W, PointerUsed>) return "pointer";
            return "display";
        },
        e.what);
}

std::vector<std::string> kinds(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(kindOf(e));
    return out;
}

TEST(HandRecorder, KeepsTheLastMinuteOnly) {
    HandRecorder r;
    // 91 frames, one a second from 100 to 190. The limit is measured from the newest, 190 - 60 =
    // 130, and a frame exactly 60 s old stays, which makes 61 and not 60.
    for (int i = 0; i <= 90; ++i) r.add(100 + i, {pointing(0.5)}, {960, 540});
    const auto frames = r.recent();
    ASSERT_EQ(frames.size(), 61u);
    EXPECT_EQ(frames.front().t, 130);
    EXPECT_EQ(frames.back().t, 190);
}

TEST(HandRecorder, SavedFileReadsBackWithHeaderAndHoldsNoImageData) {
    TempDir dir;
    Watched w;
    w.settings.set(w.settings.dwellClick, true);
    const std::string calibration = R"({"kind":"direct"})";
    w.recorder.calibrationInstalled(100, calibration);
    w.clock.set(10.5);
    w.recorder.add(10.5, {pointing(0.4), pointing(0.7)}, {1280, 720});
    w.recorder.controlSwitched(10.52, true);
    w.tick(10.53);
    w.recorder.add(10.55, {}, {1280, 720});
    const fs::path file = dir.path / "hands.jsonl";
    const auto saved = w.recorder.save(file);
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(saved->frames, 2u);
    // From the first frame to the last, 10.55 - 10.5, and near rather than equal because 10.55 has
    // no exact binary form. The calibration reported at 100 doesn't stretch it.
    EXPECT_NEAR(saved->seconds, 0.05, 1e-9);

    // The header, then frames (time, size, hands with joints) and the engine's other steps;
    // nothing else.
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        std::set<std::string> keys;
        for (const auto& [k, v] : j.items()) keys.insert(k);
        if (i == 0) {
            EXPECT_EQ(keys, std::set<std::string>{"recording"});
        } else if (j.contains("hands")) {
            EXPECT_EQ(keys, (std::set<std::string>{"t", "size", "hands"}));
            for (const auto& h : j["hands"]) {
                for (const auto& [k, v] : h.items()) EXPECT_TRUE(k == "chirality" || k == "joints");
            }
        } else {
            EXPECT_EQ(keys.size(), 2u) << lines[i];
            EXPECT_TRUE(keys.count("t")) << lines[i];
        }
    }
    std::ifstream in(file);
    RecordingReader reader(in);
    std::vector<RecordedEvent> events;
    // The outer test stops at a line that fails to read, the inner one at the end of the file.
    // Either way the loop just ends, so a bad line shows up as events absent from the list
    // compared next.
    for (auto next = reader.nextEvent(); next && *next; next = reader.nextEvent())
        events.push_back(**next);
    EXPECT_EQ(kinds(events),
              (std::vector<std::string>{"calibration", "frame", "control", "tick", "frame"}));
    const auto& first = std::get<RecordedFrame>(events[1].what);
    EXPECT_EQ(first.t, 10.5);
    EXPECT_EQ(first.width, 1280);
    ASSERT_EQ(first.hands.size(), 2u);
    EXPECT_EQ(first.hands[1].p(JointName::wrist), (Point{0.7, 0.8}));
    EXPECT_EQ(std::get<CalibrationInstalled>(events[0].what).record, calibration);
    ASSERT_TRUE(reader.header());
    const RecordingHeader& h = *reader.header();
    EXPECT_EQ(h.settings, w.settings.values());
    EXPECT_EQ(h.control, false) << "touch control starts off";
    EXPECT_TRUE(h.glideTicks);
    ASSERT_TRUE(h.display);
    EXPECT_EQ(h.display->points, (Size{2560, 1440}));
    EXPECT_EQ(h.display->doubleClick, 0.5);
    EXPECT_FALSE(h.keyDown);
    EXPECT_FALSE(h.pointer) << "the engine's 'never' is no time";
}

// A minute later the header says what had happened before the kept minute, and what happens
// within it is a line at its time: a saved recording starts where the engine stood.
TEST(HandRecorder, HeaderIsTheStateAtTheFirstKeptLine) {
    TempDir dir;
    Watched w;
    w.frame(100);
    w.settings.set(w.settings.scrollSpeed, 3.0);
    w.recorder.calibrationInstalled(101, std::string(R"({"kind":"trackpad"})"));
    w.recorder.controlSwitched(102, true);
    w.recorder.calibrating(103, true);
    w.keyboard.lastKey = 103.5;
    w.pointerT = 103.7;
    // Changed in place with no call to the recorder; like the key press and the pointer, it is
    // noticed at the next step, the frame at 104.
    w.display.size = {1280, 720};
    w.frame(104);
    // Frames from 105 to 175, then one at 176, push what came before 116 out of the minute (176 -
    // 60). The setting, calibration, control switch and display size noted back then must survive
    // in the header.
    for (int i = 0; i <= 70; ++i) w.frame(105 + i);
    w.settings.set(w.settings.dwellRadius, 20.0);
    w.recorder.calibrating(w.clock.now(), false);
    w.keyboard.lastKey = 175.5;
    w.frame(176);

    const auto saved = w.recorder.save(dir.path / "late.jsonl");
    ASSERT_TRUE(saved) << saved.message();
    std::ifstream in(dir.path / "late.jsonl");
    RecordingReader reader(in);
    std::vector<RecordedEvent> events;
    for (auto next = reader.nextEvent(); next && *next; next = reader.nextEvent())
        events.push_back(**next);
    ASSERT_TRUE(reader.header());
    const RecordingHeader& h = *reader.header();
    EXPECT_EQ(h.control, true);
    // Calibration ended at 175, inside the kept minute, so at the first kept line it was still
    // running.
    EXPECT_TRUE(h.calibrating);
    EXPECT_EQ(h.calibration, std::optional<std::string>(R"({"kind":"trackpad"})"));
    EXPECT_EQ(h.keyDown, 103.5);
    EXPECT_EQ(h.pointer, 103.7);
    ASSERT_TRUE(h.display);
    EXPECT_EQ(h.display->points, (Size{1280, 720}));
    bool scroll = false;
    for (const auto& [k, v] : h.settings)
        scroll = scroll || (k == "scrollSpeed" && v == std::variant<double, bool>(3.0));
    EXPECT_TRUE(scroll);

    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().t, 116);
    // Within the minute: the setting that changed alone (noted at the next step, the
    // calibration's end), then the key press before the frame that could first see it.
    const std::vector<RecordedEvent> tail(events.end() - 4, events.end());
    EXPECT_EQ(kinds(tail),
              (std::vector<std::string>{"settings", "calibrating", "keyDown", "frame"}));
    EXPECT_EQ(std::get<SettingsChanged>(tail[0].what).values,
              (SettingValues{{"dwellRadius", 20.0}}));
    // The recorder gets the press as an age and has to turn it back into a time, 176 - 0.5, so the
    // comparison leaves room for rounding.
    EXPECT_NEAR(std::get<KeyPressed>(tail[2].what).at, 175.5, 1e-9);
    EXPECT_EQ(tail[2].t, 176) << "noted at the first step that could see it";
}

// What the keyboard and the real pointer say is noted once, when it changes.
TEST(HandRecorder, NotesEachKeyPressAndPointerEventOnce) {
    Watched w;
    w.frame(100);
    w.keyboard.lastKey = 100.005;
    // Five ticks up to 100.042 see the same press. Its time can only be worked out from the age at
    // that tick and may differ in the last digits, yet it has to count as one press.
    for (int i = 1; i <= 5; ++i) w.tick(100 + i / 120.0);
    w.pointerT = 100.05;
    w.frame(100 + 1.0 / 30);
    w.frame(100 + 2.0 / 30);
    const auto events = w.recorder.recentEvents();
    EXPECT_EQ(kinds(events),
              (std::vector<std::string>{"frame", "keyDown", "tick", "tick", "tick", "tick", "tick",
                                        "pointer", "frame", "frame"}));
}

TEST(HandRecorder, RefusesWhatItCannotSaveAndSaysWhy) {
    // Built without sources, so it must cope with having no clock, settings, keyboard or display
    // to ask.
    HandRecorder r;
    const auto unseen = r.save("/tmp/never-written.jsonl");
    ASSERT_FALSE(unseen);
    EXPECT_NE(unseen.message().find("not delivered a frame"), std::string::npos)
        << unseen.message();
    r.tick(0.5);
    EXPECT_FALSE(r.save("/tmp/never-written.jsonl")) << "ticks without a frame are no recording";
    // One frame, even without a hand, is enough to get past that refusal, so the next failure is
    // about the path.
    r.add(1, {}, {960, 540});
    const auto unwritable = r.save("/nonexistent-dir/hands.jsonl");
    ASSERT_FALSE(unwritable);
    EXPECT_NE(unwritable.message().find("cannot write /nonexistent-dir/hands.jsonl"),
              std::string::npos)
        << unwritable.message();
    const auto streaming = r.recordTo("/nonexistent-dir/hands.jsonl");
    ASSERT_FALSE(streaming);
    EXPECT_NE(streaming.message().find("cannot write /nonexistent-dir/hands.jsonl"),
              std::string::npos)
        << streaming.message();
}

TEST(HandRecorder, StreamsEveryLineAsItComes) {
    TempDir dir;
    Watched w;
    w.frame(1, 0.1);  // before recording began: not in the file
    // Changed after the last frame and before recording starts, so it goes into the header. The
    // line count in the loop shows that it doesn't come again as a settings line.
    w.settings.set(w.settings.reverseScroll, true);
    const fs::path file = dir.path / "session.jsonl";
    const auto recording = w.recorder.recordTo(file);
    ASSERT_TRUE(recording) << recording.message();
    ASSERT_EQ(linesOf(file).size(), 1u) << "the header is there at once";
    const auto header = parseRecordingHeader(linesOf(file)[0]);
    ASSERT_TRUE(header && *header);
    EXPECT_EQ((*header)->settings, w.settings.values()) << "the settings as they are now";
    for (int i = 0; i < 3; ++i) {
        w.frame(2 + i, 0.2 + 0.1 * i);
        // Read while the recorder still holds the file open: each line is already there.
        const auto lines = linesOf(file);
        // The header plus one line for each frame so far: 2 after the first, 4 after the third.
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 + i));
        const auto f = parseRecordedFrame(lines.back());
        ASSERT_TRUE(f) << f.message();
        EXPECT_EQ(f->t, 2 + i);
    }
    w.tick(4.5);
    EXPECT_EQ(linesOf(file).back(), R"({"t":4.5,"tick":true})");
}

}  // namespace
}  // namespace varrelin::test

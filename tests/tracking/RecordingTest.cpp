/*
 * Feeds recordings as text through RecordingReader and checks the frames, header and errors that
 * come out. next() answers on two levels: a failed result carries a message, and a successful one
 * holds either a frame or, at the end of the input, nothing. That is why the tests check the
 * result first and the optional inside it second. The encoders supply input for the round trips,
 * and readRecordedFrames() repeats the reading for a whole stream.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tracking/Recording.h"

using namespace varrelin;

TEST(Recording, ReadsFramesAndSkipsBlankLines) {
    std::istringstream in(
        R"({"t": 1.5, "size": [960, 540], "hands": [{"chirality": -1, "joints": {"wrist": [0.5, 0.8, 0.9], "indexTip": [0.4, 0.3, 0.25]}}]})"
        "\n\n"
        R"({"t": 1.6, "size": [960, 540], "hands": []})"
        "\n");
    RecordingReader r(in);
    // The outer check is for a read error, the inner one for the end of the recording; only after
    // both may the frame be used.
    auto first = r.next();
    ASSERT_TRUE(first) << first.message();
    const auto& a = *first;
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->t, 1.5);
    EXPECT_DOUBLE_EQ(a->width, 960);
    ASSERT_EQ(a->hands.size(), 1u);
    EXPECT_EQ(a->hands[0].chirality, -1);
    EXPECT_EQ(a->hands[0].p(JointName::wrist), (Point{0.5, 0.8}));
    EXPECT_FALSE(a->hands[0].p(JointName::indexTip)) << "confidence 0.25 is below 0.3";
    EXPECT_FALSE(a->hands[0].p(JointName::thumbTip, 0.0f)) << "missing joints stay missing";
    auto second = r.next();
    ASSERT_TRUE(second) << second.message();
    const auto& b = *second;
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->hands.empty());
    const auto end = r.next();
    ASSERT_TRUE(end) << end.message();
    // The end is a success without a frame, not an error.
    EXPECT_FALSE(*end);
}

// The coordinates and confidences are sums of powers of two, such as 0.625 = 0.5 + 0.125, so exact
// comparison after the trip through text is fair. Comparing whole arrays also proves that unset
// joints stay unset.
TEST(Recording, EncodeThenParseKeepsEveryJoint) {
    RecordedFrame f;
    f.t = 3.25;
    f.width = 1280;
    f.height = 720;
    HandSample h;
    h.chirality = 1;
    h.set(JointName::thumbTip, {0.125, 0.5}, 0.75f);
    h.set(JointName::littleDIP, {0.25, 0.625}, 0.5f);
    f.hands = {h};
    auto back = parseRecordedFrame(encodeRecordedFrame(f));
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(back->hands[0].points, h.points);
    EXPECT_EQ(back->hands[0].confidence, h.confidence);
    EXPECT_EQ(back->hands[0].chirality, 1);
}

// Each case breaks one rule and names a piece of the message it must cause. The chirality
// 18446744073709551615 is 2^64 - 1, which would turn into the valid -1 if it were narrowed to a
// signed integer before the range check.
TEST(Recording, MalformedLinesNameTheLineAndTheProblem) {
    const struct {
        const char* line;
        const char* expect;
    } cases[] = {
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [", "not valid JSON"},
        {"[1, 2]", "must be a JSON object"},
        {"{\"size\": [960, 540], \"hands\": []}", "\"t\""},
        {"{\"t\": \"x\", \"size\": [960, 540], \"hands\": []}", "\"t\""},
        {"{\"t\": 1, \"size\": [960], \"hands\": []}", "\"size\""},
        {"{\"t\": 1, \"size\": [0, 540], \"hands\": []}", "\"size\""},
        {"{\"t\": 1, \"size\": [960, 540]}", "\"hands\""},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"joints\": {\"pinkyTip\": [0, 0, 1]}}]}",
         "unknown joint name \"pinkyTip\""},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"joints\": {\"wrist\": [0, 0]}}]}",
         "joint \"wrist\""},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"joints\": {\"wrist\": [0, \"a\", 1]}}]}",
         "joint \"wrist\""},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"joints\": {\"wrist\": [0, 0, 2]}}]}",
         "confidence outside"},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"chirality\": 2, \"joints\": {}}]}",
         "chirality"},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"chirality\": 18446744073709551615, "
         "\"joints\": {}}]}",
         "chirality"},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [{\"chirality\": 1}]}", "\"joints\""},
        {"{\"t\": 1, \"size\": [960, 540], \"hands\": [7]}", "hand must be an object"},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string("{\"t\": 0, \"size\": [1, 1], \"hands\": []}\n") +
                              c.line + "\n");
        RecordingReader r(in);
        const auto first = r.next();
        EXPECT_TRUE(first && *first) << c.line;
        const auto broken = r.next();
        ASSERT_FALSE(broken) << c.line;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the message begins with the prefix.
        EXPECT_EQ(broken.message().rfind("line 2: ", 0), 0u) << broken.message();
        EXPECT_NE(broken.message().find(c.expect), std::string::npos) << broken.message();
        // Once failed, the reader stays failed rather than resuming mid-file.
        const auto again = r.next();
        ASSERT_FALSE(again) << c.line;
        EXPECT_EQ(again.message(), broken.message());
    }
}

// The header is not a frame: the first next() takes it in, passes over it and returns the frame
// behind it, after which header() is filled. The blank line in front shows that first means the
// first line with content.
TEST(Recording, HeaderLineCarriesSettingsAndCalibration) {
    RecordingHeader h;
    h.settings = {{"dwellClick", true}, {"steadiness3", 0.35}, {"dwellRadius", 12.0}};
    h.calibration = R"({"kind":"direct","h":[1,0,0,0,1,0,0,0,1]})";
    RecordedFrame f{2.5, 960, 540, {}};
    std::istringstream in("\n" + encodeRecordingHeader(h) + "\n" + encodeRecordedFrame(f) + "\n");
    RecordingReader r(in);
    auto first = r.next();
    ASSERT_TRUE(first) << first.message();
    const auto& a = *first;
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->t, 2.5);
    ASSERT_TRUE(r.header());
    EXPECT_EQ(r.header()->settings, h.settings);
    ASSERT_TRUE(r.header()->calibration);
    // Compared as parsed JSON, so that key order and spacing in the calibration text do not
    // matter.
    EXPECT_EQ(nlohmann::json::parse(*r.header()->calibration),
              nlohmann::json::parse(*h.calibration));
    const auto end = r.next();
    ASSERT_TRUE(end) << end.message();
    EXPECT_FALSE(*end);

    // A recording without one has none; a header anywhere but first is a broken frame.
    std::istringstream plain(encodeRecordedFrame(f) + "\n" + encodeRecordingHeader(h) + "\n");
    RecordingReader p(plain);
    const auto plainFirst = p.next();
    EXPECT_TRUE(plainFirst && *plainFirst);
    // Once a frame has come first, the recording counts as having no header.
    EXPECT_FALSE(p.header());
    const auto misplaced = p.next();
    ASSERT_FALSE(misplaced);
    EXPECT_EQ(misplaced.message().rfind("line 2:", 0), 0u) << misplaced.message();
}

// A bad header fails the first next() with its line number, although the caller asked for a frame;
// it is not skipped in silence.
TEST(Recording, BrokenHeadersNameTheProblem) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"recording": 3})", "\"recording\" must be an object"},
        {R"({"recording": {"settings": [1]}})", "\"settings\" must be an object"},
        {R"({"recording": {"settings": {"dwellClick": "yes"}}})", "setting \"dwellClick\""},
        {R"({"recording": {"calibration": "abc"}})", "\"calibration\" must be an object"},
    };
    for (const auto& [line, problem] : cases) {
        std::istringstream in(std::string(line) + "\n");
        RecordingReader r(in);
        const auto broken = r.next();
        ASSERT_FALSE(broken) << line;
        EXPECT_NE(broken.message().find(problem), std::string::npos) << broken.message();
        EXPECT_EQ(broken.message().rfind("line 1:", 0), 0u) << broken.message();
    }
}

TEST(Recording, ReadingEveryFrameStopsAtTheFirstBrokenLine) {
    const std::string good = R"({"t": 1, "size": [960, 540], "hands": []})";
    const struct {
        std::string text;
        size_t frames;        // read when the whole file is fine
        const char* failure;  // the start of the message otherwise
    } cases[] = {
        {"", 0, nullptr},
        {good + "\n\n" + good + "\n", 2, nullptr},
        {good + "\n{\"t\": 2}\n" + good + "\n", 0, "line 2: \"size\""},
        {"{\"recording\": 3}\n" + good + "\n", 0, "line 1: \"recording\""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        RecordingReader reader(in);
        const auto frames = readRecordedFrames(reader);
        // A null failure text marks the cases that must succeed; the frame count is compared only
        // for those.
        if (!c.failure) {
            ASSERT_TRUE(frames) << frames.message();
            EXPECT_EQ(frames->size(), c.frames) << c.text;
        } else {
            ASSERT_FALSE(frames) << c.text;
            EXPECT_EQ(frames.message().rfind(c.failure, 0), 0u) << frames.message();
        }
    }
}

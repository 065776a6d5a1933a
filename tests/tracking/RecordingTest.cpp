/*
 * Checks that a recording, text with one JSON object per line, survives being written and read
 * back, and that bad lines are refused with a useful message. Each test builds its text by hand or
 * with the encode functions and hands it to a RecordingReader through a string stream. The reader
 * is then pulled one item at a time, with next() for frames or nextEvent() for other kinds of line
 * too, or drained by readRecordedFrames(). Results have two layers: a failed result carries a
 * message that starts with the line number, while a successful one holding nothing means the input
 * has ended. A header is consumed on the way to the first frame and is then found through
 * header().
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
    auto first = r.next();
    ASSERT_TRUE(first) << first.message();
    // The outer check above covers parsing; this inner value says whether there was a frame at
    // all. It is a reference into first, so first has to stay alive while a is used.
    const auto& a = *first;
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->t, 1.5);
    EXPECT_DOUBLE_EQ(a->width, 960);
    ASSERT_EQ(a->hands.size(), 1u);
    EXPECT_EQ(a->hands[0].chirality, -1);
    // The third number of a joint is its confidence, so only 0.5 and 0.8 form the point. At 0.9
    // the wrist passes the default threshold.
    EXPECT_EQ(a->hands[0].p(JointName::wrist), (Point{0.5, 0.8}));
    EXPECT_FALSE(a->hands[0].p(JointName::indexTip)) << "confidence 0.25 is below 0.3";
    // With the threshold lowered to zero, a confidence test alone would let a joint of confidence
    // 0 through, so absence has to be recorded separately from low confidence.
    EXPECT_FALSE(a->hands[0].p(JointName::thumbTip, 0.0f)) << "missing joints stay missing";
    auto second = r.next();
    ASSERT_TRUE(second) << second.message();
    const auto& b = *second;
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->hands.empty());
    // Running out of lines is a success with an empty value, which lets callers tell a normal end
    // from a broken line.
    const auto end = r.next();
    ASSERT_TRUE(end) << end.message();
    EXPECT_FALSE(*end);
}

TEST(Recording, EncodeThenParseKeepsEveryJoint) {
    RecordedFrame f;
    f.t = 3.25;
    f.width = 1280;
    f.height = 720;
    HandSample h;
    h.chirality = 1;
    // These coordinates and confidences are exact binary fractions, so the exact comparisons below
    // cannot fail through rounding.
    h.set(JointName::thumbTip, {0.125, 0.5}, 0.75f);
    h.set(JointName::littleDIP, {0.25, 0.625}, 0.5f);
    f.hands = {h};
    auto back = parseRecordedFrame(encodeRecordedFrame(f));
    ASSERT_TRUE(back) << back.message();
    // The whole containers are compared, so joints that were never set must also come back the way
    // a fresh HandSample holds them.
    EXPECT_EQ(back->hands[0].points, h.points);
    EXPECT_EQ(back->hands[0].confidence, h.confidence);
    EXPECT_EQ(back->hands[0].chirality, 1);
}

TEST(Recording, MalformedLinesNameTheLineAndTheProblem) {
    // Each row pairs a bad line with a fragment its message must contain. The chirality
    // 18446744073709551615 is 2^64 - 1, which would turn into the acceptable value -1 if it were
    // narrowed to a signed integer before the range check.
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
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the message begins with this prefix.
        EXPECT_EQ(broken.message().rfind("line 2: ", 0), 0u) << broken.message();
        EXPECT_NE(broken.message().find(c.expect), std::string::npos) << broken.message();
        // Once failed, the reader stays failed rather than resuming mid-file.
        const auto again = r.next();
        ASSERT_FALSE(again) << c.line;
        EXPECT_EQ(again.message(), broken.message());
    }
}

TEST(Recording, HeaderLineCarriesSettingsAndCalibration) {
    RecordingHeader h;
    h.settings = {{"dwellClick", true}, {"steadiness3", 0.35}, {"dwellRadius", 12.0}};
    h.calibration = R"({"kind":"direct","h":[1,0,0,0,1,0,0,0,1]})";
    RecordedFrame f{2.5, 960, 540, {}};
    // The leading newline puts the header on the second physical line, showing that blank lines
    // before it do not cost it its place as the first entry.
    std::istringstream in("\n" + encodeRecordingHeader(h) + "\n" + encodeRecordedFrame(f) + "\n");
    RecordingReader r(in);
    // One call passes over both the blank line and the header and returns the frame, so callers
    // that want only frames need no special step for a header.
    auto first = r.next();
    ASSERT_TRUE(first) << first.message();
    const auto& a = *first;
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->t, 2.5);
    ASSERT_TRUE(r.header());
    EXPECT_EQ(r.header()->settings, h.settings);
    ASSERT_TRUE(r.header()->calibration);
    // Calibration is held as JSON text, and spacing or key order may change on the way through.
    // Parsing both sides compares the content instead of the spelling.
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
    EXPECT_FALSE(p.header());
    const auto misplaced = p.next();
    ASSERT_FALSE(misplaced);
    EXPECT_EQ(misplaced.message().rfind("line 2:", 0), 0u) << misplaced.message();
}

TEST(Recording, BrokenHeadersNameTheProblem) {
    // The value 1e300 is valid JSON and fits in a double, so those rows pass number parsing and
    // must be stopped by a range check. The last display row fails because doubleClick is absent.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"recording": 3})", "\"recording\" must be an object"},
        {R"({"recording": {"settings": [1]}})", "\"settings\" must be an object"},
        {R"({"recording": {"settings": {"dwellClick": "yes"}}})", "setting \"dwellClick\""},
        {R"({"recording": {"calibration": "abc"}})", "\"calibration\" must be an object"},
        {R"({"recording": {"display": {"points": [0, 1080], "scale": 1, "doubleClick": 0.4}}})",
         "\"display\" must be"},
        {R"({"recording": {"display": {"points": [1920, 1080], "scale": 1e300, "doubleClick": 0.4}}})",
         "\"display\" must be"},
        {R"({"recording": {"display": {"points": [1920, 1080], "scale": 1}}})",
         "\"display\" must be"},
        {R"({"recording": {"control": 1}})", "\"control\" must be true or false"},
        {R"({"recording": {"keyDown": 1e300}})", "\"keyDown\" must be within 1e9 seconds"},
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
        if (!c.failure) {
            ASSERT_TRUE(frames) << frames.message();
            EXPECT_EQ(frames->size(), c.frames) << c.text;
        } else {
            ASSERT_FALSE(frames) << c.text;
            EXPECT_EQ(frames.message().rfind(c.failure, 0), 0u) << frames.message();
        }
    }
}

// Every kind of line a saved recording holds reads back as it was written, and reading frames
// alone skips the others.
TEST(Recording, EveryLineKindReadsBack) {
    RecordingHeader h;
    h.settings = {{"scrollSpeed", 2.0}, {"pinchClick", false}};
    h.calibration = R"({"h":[1,0,0,0,1,0,0,0,1]})";
    h.display = RecordedDisplay{{1280, 720}, 2, 0.5};
    h.control = false;
    h.trusted = true;
    h.calibrating = true;
    h.keyDown = 99.5;
    h.pointer = 98.25;
    h.glideTicks = true;
    // The time beside each event is the time of its line. Knocks, key presses and pointer use also
    // carry their own moment, here slightly earlier: the knock on line time 100.02 was felt at
    // 100.015. The two calibration rows cover both an installed calibration and none, which is
    // written differently from leaving the key out.
    const std::vector<RecordedEvent> events = {
        {100, RecordedFrame{100, 960, 540, {}}},
        {100.004, GlideTick{}},
        {100.01, ControlSwitched{true}},
        {100.02, KnockFelt{0.05, 100.015}},
        {100.03, CalibrationCollecting{false}},
        {100.04, CalibrationInstalled{std::string(R"({"h":[2,0,0,0,2,0,0,0,1]})")}},
        {100.05, CalibrationInstalled{std::nullopt}},
        {100.06, SettingsChanged{{{"dwellRadius", 20.0}, {"dwellClick", true}}}},
        {100.07, KeyPressed{100.065}},
        {100.08, PointerUsed{100.075}},
        {100.09, DisplayChanged{{{2560, 1440}, 1, 0.4}}},
        {100.1, TrustChanged{false}},
        {100.11, RecordedFrame{100.11, 960, 540, {}}},
    };
    // The header has to lead the text, since the reader takes one anywhere else for a broken
    // frame.
    std::string text = encodeRecordingHeader(h) + "\n";
    for (const auto& e : events) text += encodeRecordedEvent(e) + "\n";
    std::istringstream in(text);
    RecordingReader r(in);
    for (const auto& e : events) {
        const auto back = r.nextEvent();
        ASSERT_TRUE(back && *back) << back.message();
        // Times such as 100.004 have no exact binary form, so this exact match holds only if the
        // encoder writes enough digits to recover the same double.
        EXPECT_EQ((*back)->t, e.t);
        // The index tells which alternative the variant holds; the encoded text then compares the
        // payload of whichever kind it is.
        EXPECT_EQ((*back)->what.index(), e.what.index());
        EXPECT_EQ(encodeRecordedEvent(**back), encodeRecordedEvent(e));
    }
    const auto end = r.nextEvent();
    ASSERT_TRUE(end && !*end);
    ASSERT_TRUE(r.header());
    EXPECT_EQ(encodeRecordingHeader(*r.header()), encodeRecordingHeader(h));
    // These fields are checked directly because a field the encoder left out would be missing from
    // both texts above, and they would still agree.
    EXPECT_EQ(r.header()->display, h.display);
    EXPECT_EQ(r.header()->keyDown, 99.5);
    EXPECT_TRUE(r.header()->calibrating);

    // The first stream has been read to its end, so the frames-only pass needs a fresh one over
    // the same text.
    std::istringstream frames(text);
    RecordingReader f(frames);
    const auto all = readRecordedFrames(f);
    ASSERT_TRUE(all) << all.message();
    // Of the 13 events, two are frames, the first and the last, so reaching 100.11 means the
    // eleven lines between were passed over without ending the read.
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(all->back().t, 100.11);
}

TEST(Recording, MalformedEventLinesNameTheProblem) {
    // Several rows sit just past a limit: 70000 against a largest size of 65536, and a wrist at
    // 101 where 100 pictures outside is the furthest allowed. The pointer time -2e9 shows that the
    // 1e9 second limit applies to negative times as well.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"t": 1, "tick": false})", "\"tick\" must be true"},
        {R"({"t": 1, "control": 1})", "\"control\" must be true or false"},
        {R"({"t": 1, "knock": 0.1})", "a knock needs"},
        {R"({"t": 1, "knock": -1, "felt": 1})", "a knock needs"},
        {R"({"t": 1, "knock": 0.1, "felt": 1e20})", "\"felt\" must be within"},
        {R"({"t": 1, "tick": true, "control": true})", "a line holds"},
        {R"({"t": 1, "tick": true, "sparkle": 1})", "a line holds"},
        {R"({"t": 1, "felt": 1, "tick": true})", "\"felt\" belongs to a knock"},
        {R"({"t": 1, "settings": {"scrollSpeed": "fast"}})", "setting \"scrollSpeed\""},
        {R"({"t": 1, "calibration": 5})", "\"calibration\" must be an object or null"},
        {R"({"t": 1, "keyDown": "now"})", "\"keyDown\" must be a number"},
        {R"({"t": 1, "pointer": -2e9})", "\"pointer\" must be within"},
        {R"({"t": 1, "display": {"points": [1920, 1080], "scale": 1, "doubleClick": 9}})",
         "\"display\" must be"},
        {R"({"t": 1, "trusted": null})", "\"trusted\" must be true or false"},
        {R"({"tick": true})", "\"t\" must be a number"},
        {R"({"t": 2e9, "tick": true})", "\"t\" must be within 1e9 seconds"},
        {R"({"t": 1, "size": [70000, 540], "hands": []})", "at most 65536"},
        {R"({"t": 1, "size": [960, 540], "hands": [{"joints": {"wrist": [101, 0, 1]}}]})",
         "more than 100 pictures outside"},
    };
    for (const auto& [line, problem] : cases) {
        std::istringstream in(std::string(R"({"t": 0, "size": [1, 1], "hands": []})") + "\n" +
                              line + "\n");
        RecordingReader r(in);
        ASSERT_TRUE(r.nextEvent()) << line;
        const auto broken = r.nextEvent();
        ASSERT_FALSE(broken) << line;
        EXPECT_EQ(broken.message().rfind("line 2: ", 0), 0u) << broken.message();
        EXPECT_NE(broken.message().find(problem), std::string::npos) << broken.message();
    }
}

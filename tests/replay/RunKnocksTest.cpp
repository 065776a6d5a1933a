/*
 * Runs the `run` command on a hand that keeps pointing, together with a file of timed knocks, and
 * checks which knocks become clicks. The recording goes in as the process's input, while the
 * knocks need a real file that lives until the process has ended. Each knock in the first test is
 * answered by a note in the output and, for a click, by button events at the knock's time. A knock
 * file that is malformed or cannot be read ends the program with status 2.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "HandFixtures.h"
#include "RunProcess.h"
#include "tracking/Recording.h"

using namespace varrelin;
using nlohmann::json;

namespace {

// Pointing at 30 frames per second from t = 5 s for `seconds`.
std::string pointing(double seconds) {
    std::string out;
    // The frames start at 5 s, which leaves room for a knock before the first of them, such as the
    // one at 4.5 s below.
    for (double t = 5; t < 5 + seconds; t += 1.0 / 30) {
        RecordedFrame f{t, 960, 540, {test::HandBuilder::pose("point").at({0.5, 0.8}).build()}};
        out += encodeRecordedFrame(f) + "\n";
    }
    return out;
}

// A knock file in the temporary folder, removed again at the end of the test.
struct KnockFile {
    std::string path;
    explicit KnockFile(const std::string& content) {
        // mkstemp writes the final name over the X characters, so this has to be a writable array,
        // and `path` can be set only after the call.
        char tmpl[] = "/tmp/varrelin-knocks-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        path = tmpl;
        ::close(fd);
        // The stream closes at the end of this statement, so the file is complete when the
        // constructor returns.
        std::ofstream(path) << content;
    }
    ~KnockFile() { std::remove(path.c_str()); }
};

}  // namespace

TEST(ReplayKnocks, KnocksClickWhileHoveringAndRefusalsAreReported) {
    // One knock before the hand points, one while hovering, one right after it.
    const KnockFile knocks(
        "{\"t\": 4.5, \"g\": 0.05}\n"
        "\n"
        "{\"t\": 6.0, \"g\": 0.0712}\n"
        "{\"t\": 6.2, \"g\": 0.09}\n");
    const auto r =
        test::runProcess({VARRELIN_REPLAY_BIN, "run", "-", "--knocks", knocks.path}, pointing(2));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<json> notes, buttons;
    for (const auto& l : test::lines(r.out)) {
        const json j = json::parse(l);
        if (j.contains("knockNote")) notes.push_back(j);
        if (j.contains("event") && (j["event"] == "down" || j["event"] == "up")) {
            buttons.push_back(j);
        }
    }
    // Three knocks, three notes: the blank line in the file is neither an error nor a knock.
    ASSERT_EQ(notes.size(), 3u) << r.out;
    EXPECT_EQ(notes[0]["knockNote"],
              "Knock felt (0.050 g) \u2014 not clicked: point at the screen first");
    // Notes round the strength to three decimals and the log lines checked below use four, so
    // 0.0712 appears as 0.071 here and as 0.0712 there.
    EXPECT_EQ(notes[1]["knockNote"], "Knock \u2192 click (0.071 g)");
    EXPECT_DOUBLE_EQ(notes[1]["t"].get<double>(), 6.0);
    EXPECT_EQ(notes[2]["knockNote"],
              "Knock felt (0.090 g) \u2014 not clicked: a click just happened");
    // The one accepted knock yields both the press and the release; the two refused knocks add no
    // button event.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]["event"], "down");
    EXPECT_EQ(buttons[1]["event"], "up");
    EXPECT_EQ(buttons[0]["x"], buttons[1]["x"]);
    EXPECT_DOUBLE_EQ(buttons[0]["t"].get<double>(), 6.0);
    EXPECT_NE(r.err.find("knock 0.0712 g \u2192 click at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("knock 0.0500 g ignored: point at the screen first"), std::string::npos);
}

TEST(ReplayKnocks, BadKnockFilesAreRefusedWithTheLine) {
    struct Case {
        const char* content;
        const char* message;
    };
    const Case cases[] = {
        {"{\"t\": 1, \"g\": 0.1}\n{\"t\": 0.5, \"g\": 0.1}\n", "line 2: knock times"},
        {"{\"t\": 1}\n", "line 1: needs numbers"},
        {"[1, 2]\n", "line 1: not a JSON object"},
        {"{\"t\": 1, \"g\": -0.1}\n", "line 1: \"g\" must be"},
    };
    for (const auto& c : cases) {
        const KnockFile knocks(c.content);
        const auto r = test::runProcess({VARRELIN_REPLAY_BIN, "run", "-", "--knocks", knocks.path},
                                        pointing(0.1));
        EXPECT_EQ(r.status, 2) << c.content;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << "nothing runs with a bad knock file";
    }
    const auto missing = test::runProcess(
        {VARRELIN_REPLAY_BIN, "run", "-", "--knocks", "/nonexistent/knocks.jsonl"}, "");
    // The recording is empty here as well, yet the error has to name the knock file.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read /nonexistent/knocks.jsonl"), std::string::npos);
}

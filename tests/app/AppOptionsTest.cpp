// The command line: what each option sets, and the faults that stop the start with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/App.h"

namespace varrelin {
namespace {

// The program name goes in first because options are read from the second entry on. The pointers
// are taken only after that insert, since it moves the strings they point into.
Result<AppOptions> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "varrelin");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

// An empty optional means the option was not given. In the last row the value after -platform must
// not be taken for a fault, and --help behind it must still be found.
TEST(AppOptions, ReadsEachOptionInBothSpellings) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> camera, hands, record;
        bool help, toggle, background;
    } cases[] = {
        {{}, {}, {}, {}, false, false, false},
        {{"--camera", "a.mp4"}, "a.mp4", {}, {}, false, false, false},
        {{"--camera=b.mp4"}, "b.mp4", {}, {}, false, false, false},
        {{"--hands", "h.jsonl", "--record=r.jsonl"}, {}, "h.jsonl", "r.jsonl", false, false, false},
        {{"--toggle", "--background"}, {}, {}, {}, false, true, true},
        // Qt's own options are left to Qt.
        {{"-platform", "offscreen", "--help"}, {}, {}, {}, true, false, false},
    };
    for (const auto& c : cases) {
        const auto o = parse(c.args);
        // Stops the test before the options of a failed parse are read.
        ASSERT_TRUE(o) << o.message();
        EXPECT_EQ(o->cameraFile, c.camera);
        EXPECT_EQ(o->handsFile, c.hands);
        EXPECT_EQ(o->recordFile, c.record);
        EXPECT_EQ(o->help, c.help);
        EXPECT_EQ(o->toggle, c.toggle);
        EXPECT_EQ(o->background, c.background);
    }
}

// Arguments are read from left to right, so position decides: --bogus before --help is a fault,
// after it no longer matters. An earlier --help or --version also excuses a missing value and the
// clash of --camera with --hands.
TEST(AppOptions, AFaultyCommandLineSaysWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* failure;  // none: read, because help or the version was asked for first
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--record"}, "--record needs a value"},
        {{"--camera", "a.mp4", "--hands", "h.jsonl"},
         "--camera and --hands cannot be used together"},
        {{"--bogus", "--help"}, "unknown option --bogus"},
        {{"--help", "--bogus"}, nullptr},
        {{"--version", "--camera"}, nullptr},
        {{"--help", "--camera=a", "--hands=b"}, nullptr},
    };
    for (const auto& c : cases) {
        const auto o = parse(c.args);
        if (c.failure) {
            ASSERT_FALSE(o) << c.failure;
            EXPECT_EQ(o.message(), c.failure);
        } else {
            ASSERT_TRUE(o) << o.message();
            // Either flag will do, as the rows without a failure ask for one or the other.
            EXPECT_TRUE(o->help || o->version);
        }
    }
}

}  // namespace
}  // namespace varrelin

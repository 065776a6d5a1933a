// What the start reads before the toolkit: the command line (what each option sets, and the
// faults that stop the start with a reason) and whether there is a session to show a window on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/App.h"

namespace varrelin {
namespace {

// args is taken by value because argv needs writable characters, and the copy keeps them alive
// during the call. Nothing may be added to it once the pointers are collected.
Result<AppOptions> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "varrelin");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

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
        {{"--toggle", "--hands=h.jsonl"}, {}, "h.jsonl", {}, false, true, false},
        {{"--background"}, {}, {}, {}, false, false, true},
        // Qt's own options are left to Qt, with their values (after a space or "=").
        {{"-platform", "offscreen", "--help"}, {}, {}, {}, true, false, false},
        {{"-style", "fusion", "--display=:1", "-reverse", "--camera", "c.mp4"},
         "c.mp4",
         {},
         {},
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        const auto o = parse(c.args);
        ASSERT_TRUE(o) << o.message();
        EXPECT_EQ(o->cameraFile, c.camera);
        EXPECT_EQ(o->handsFile, c.hands);
        EXPECT_EQ(o->recordFile, c.record);
        EXPECT_EQ(o->help, c.help);
        EXPECT_EQ(o->toggle, c.toggle);
        EXPECT_EQ(o->background, c.background);
    }
}

// Nothing on the command line is passed over: a word that is no option, an unknown option of
// either form and options that exclude each other stop the start with the reason, also beside
// --help or --version (as other command-line tools do).
TEST(AppOptions, AFaultyCommandLineSaysWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* failure;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"-bogus"}, "unknown option -bogus"},
        {{"--version", "extra"}, "unexpected argument \u201cextra\u201d (see --help)"},
        {{"clip.mp4"}, "unexpected argument \u201cclip.mp4\u201d (see --help)"},
        {{"-"}, "unexpected argument \u201c-\u201d (see --help)"},
        {{"--record"}, "--record needs a value"},
        {{"--camera="}, "--camera needs a value"},
        {{"-style"}, "-style needs a value"},
        {{"--camera", "a.mp4", "--hands", "h.jsonl"},
         "--camera and --hands cannot be used together"},
        {{"--toggle", "--background"}, "--toggle and --background cannot be used together"},
        {{"--bogus", "--help"}, "unknown option --bogus"},
        {{"--help", "--bogus"}, "unknown option --bogus"},
        {{"--version", "--camera"}, "--camera needs a value"},
    };
    for (const auto& c : cases) {
        const auto o = parse(c.args);
        ASSERT_FALSE(o) << c.failure;
        EXPECT_EQ(o.message(), c.failure);
    }
}

// The variables a test changes, put back as they were when it ends.
class SavedEnvironment {
  public:
    // Reads each variable before its name is moved into the list. The value is copied into a
    // string because the pointer from getenv need not survive a later setenv.
    explicit SavedEnvironment(std::vector<std::string> names) {
        for (auto& n : names) {
            const char* v = std::getenv(n.c_str());
            saved_.emplace_back(std::move(n), v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests in the same process
    // find the environment as it was.
    ~SavedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string; the destructor removes the one and restores the other.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Either display variable is enough, even if it does not belong to the platform named: xcb with
// only WAYLAND_DISPLAY passes. An empty value counts as none, as the row with two empty strings
// shows. Platforms such as offscreen or vnc need neither, whether they are chosen by variable or
// by -platform.
TEST(AppStart, NeedsADesktopSessionUnlessAnotherToolkitPlatformIsAsked) {
    const SavedEnvironment saved({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    const struct {
        std::vector<std::string> args;
        const char *platform, *display, *wayland;
        bool opens;
    } cases[] = {
        {{}, nullptr, nullptr, nullptr, false},
        {{}, "xcb", nullptr, nullptr, false},
        {{}, "wayland", "", "", false},
        {{}, nullptr, ":5", nullptr, true},
        {{}, "xcb", nullptr, "wayland-1", true},
        {{}, "offscreen", nullptr, nullptr, true},
        {{"-platform", "vnc"}, nullptr, nullptr, nullptr, true},
    };
    // Null removes the variable, so a row can tell unset from empty.
    const auto put = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        // All three are written in each round, so nothing leaks in from the previous row or from
        // the desktop the tests run on.
        put("QT_QPA_PLATFORM", c.platform);
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "varrelin");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        const auto desktop = desktopToShowOn(static_cast<int>(argv.size()), argv.data());
        // The three values are printed to identify the row, with "-" for unset, so an empty string
        // still looks different.
        EXPECT_EQ(desktop.ok(), c.opens)
            << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-");
        if (!desktop) {
            // rfind with start 0 can only match at the beginning, so this tests the prefix and
            // leaves the rest of the reason open.
            EXPECT_EQ(desktop.message().rfind("no desktop session: ", 0), 0u) << desktop.message();
        }
    }
}

}  // namespace
}  // namespace varrelin

// Failures a user would otherwise not see: each one shows in the window and in the log (or, with
// no desktop at all, as one line on the terminal).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "AppProcess.h"
#include "RunProcess.h"
// Xlib's macros (None, Bool, ...) clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

std::string text(AppProcess& app, const std::string& name) {
    return app.item(name).value("text", std::string());
}

bool shown(AppProcess& app, const std::string& name) {
    return app.item(name).value("visible", false);
}

bool logSays(AppProcess& app, const std::string& what) {
    return AppProcess::waitFor([&] { return app.log().find(what) != std::string::npos; }, 10s);
}

TEST(Failures, NoDesktopSessionEndsWithOneLineInsteadOfAnAbort) {
    const auto dir = std::filesystem::temp_directory_path() / "varrelin-nodisplay";
    const auto r = runProcess({VARRELIN_APP_BIN}, "",
                              {{"DISPLAY", ""},
                               {"WAYLAND_DISPLAY", ""},
                               {"QT_QPA_PLATFORM", ""},
                               {"XDG_CONFIG_HOME", dir.string()},
                               {"XDG_STATE_HOME", dir.string()}});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("needs an X11 or Wayland desktop session"), std::string::npos) << r.err;
}

// An X display that cannot be opened ends as no session does: status 1 and one line, instead of
// the toolkit's abort with its advice to reinstall. Display :5999 has no server (Xvfb picks free
// numbers upwards from 0 for the other tests, nowhere near it).
TEST(Failures, AnXDisplayThatCannotBeOpenedEndsWithOneLine) {
    const auto dir = std::filesystem::temp_directory_path() / "varrelin-baddisplay";
    for (const char* platform : {"", "xcb"}) {
        SCOPED_TRACE(platform);
        const auto r = runProcess({VARRELIN_APP_BIN}, "",
                                  {{"DISPLAY", ":5999"},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"QT_QPA_PLATFORM", platform},
                                   {"XDG_RUNTIME_DIR", dir.string()},
                                   {"XDG_CONFIG_HOME", dir.string()},
                                   {"XDG_STATE_HOME", dir.string()}});
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("varrelin: cannot open the X display :5999: ", 0), 0u) << r.err;
    }
    std::filesystem::remove_all(dir);
}

// A command line with something the program would pass over ends at once with the reason and
// the usage, and changes nothing: no window, no running copy.
TEST(Failures, AFaultyCommandLineIsRefusedWithTheReason) {
    const auto dir = std::filesystem::temp_directory_path() / "varrelin-badoptions";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"-x"}, "unknown option -x"},
        {{"--version", "extra"}, "unexpected argument \u201cextra\u201d (see --help)"},
        {{"--toggle", "--background"}, "--toggle and --background cannot be used together"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VARRELIN_APP_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = runProcess(argv, "",
                                  {{"DISPLAY", ":5999"},
                                   {"XDG_RUNTIME_DIR", dir.string()},
                                   {"XDG_CONFIG_HOME", dir.string()},
                                   {"XDG_STATE_HOME", dir.string()}});
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_EQ(lines(r.err).front(), "varrelin: " + c.reason);
        EXPECT_NE(r.err.find("Usage: varrelin"), std::string::npos);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "varrelin")) << "nothing was started";
    }
    std::filesystem::remove_all(dir);
}

// The settings folder cannot be written (a file stands where it should be: the tests run as root
// in CI, and root writes into read-only folders): a switch still moves and the change applies for
// this run, the window says the settings are not saved, with the path and the reason, and so does
// the log. Once the folder can be written, the next change saves everything.
TEST(Failures, SettingsThatCannotBeWrittenAreToldAndKeptForTheRun) {
    AppProcess::Setup setup;
    setup.beforeStart = [](AppProcess& app) {
        std::filesystem::create_directories(app.configDir());
        std::ofstream(app.configDir() + "/varrelin") << "not a folder";
    };
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    EXPECT_FALSE(shown(app, "settingsWarning"));
    const std::string conf = app.configDir() + "/varrelin/varrelin.conf";
    const std::string why =
        "cannot write " + conf + ": " + app.configDir() + "/varrelin is a file, not a folder";
    // As the switch in the gestures card does (it may be scrolled out of sight).
    ASSERT_TRUE(app.set("engine", "pinchClick", "false"));
    EXPECT_TRUE(logSays(app, "settings not saved: " + why)) << app.log();
    EXPECT_TRUE(AppProcess::waitFor([&] { return shown(app, "settingsWarning"); }, 5s));
    EXPECT_NE(app.get("settingsWarning/labelText", "text").get<std::string>().find(why),
              std::string::npos);
    EXPECT_EQ(app.get("engine", "pinchClick"), false) << "the change applies for this run";
    EXPECT_EQ(app.get("tilePinch", "opacity"), 0.35) << "the window shows it off";
    EXPECT_TRUE(logSays(app, "setting pinchClick true \u2192 false")) << app.log();

    std::filesystem::remove(app.configDir() + "/varrelin");
    ASSERT_TRUE(app.set("engine", "reverseScroll", "true"));
    EXPECT_TRUE(logSays(app, "settings saved again to " + conf)) << app.log();
    EXPECT_TRUE(AppProcess::waitFor([&] { return !shown(app, "settingsWarning"); }, 5s));
    std::ifstream in(conf);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("pinchClick=false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("reverseScroll=true"), std::string::npos) << saved;
}

// The autostart folder cannot be made (a file stands where it should be, as above): the switch
// goes back to what the disk holds, off, and the row and the log say why.
TEST(Failures, AStartAtLoginThatCannotBeWrittenShowsOff) {
    AppProcess::Setup setup;
    setup.beforeStart = [](AppProcess& app) {
        std::filesystem::create_directories(app.configDir());
        std::ofstream(app.configDir() + "/autostart") << "not a folder";
    };
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    ASSERT_EQ(app.get("startAtLogin/toggleSwitch", "checked"), false);
    ASSERT_TRUE(app.clickItem("startAtLogin/toggleSwitch"));
    EXPECT_TRUE(logSays(
        app, "start at login: Could not write " + app.configDir() + "/autostart/varrelin.desktop"))
        << app.log();
    app.command("tree");  // a round trip: the switch has been told
    EXPECT_EQ(app.get("startAtLogin/toggleSwitch", "checked"), false);
    EXPECT_EQ(app.get("autostart", "enabled"), false);
    const auto detail = app.command("tree").dump();
    EXPECT_NE(detail.find("(" + app.configDir() + "/autostart is a file, not a folder)"),
              std::string::npos)
        << detail;
    EXPECT_FALSE(std::filesystem::is_directory(app.configDir() + "/autostart"));
}

TEST(Failures, MissingHandModelsAreShownOverThePreview) {
    const auto models = std::filesystem::temp_directory_path() / "varrelin-no-models";
    std::filesystem::create_directories(models);
    AppProcess::Setup setup;
    setup.env = {{"VARRELIN_MODEL_DIR", models.string()}};
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    EXPECT_TRUE(logSays(app, "hand detector unavailable: hand models not found (looked in " +
                                 models.string() + ")"))
        << app.log();
    EXPECT_TRUE(AppProcess::waitFor([&] { return shown(app, "cameraError"); }, 10s));
    EXPECT_NE(app.command("tree").dump().find("the hand models are missing or unreadable"),
              std::string::npos);
    std::filesystem::remove_all(models);
}

// Another program holds Ctrl+Alt+T (as a desktop's terminal shortcut does) before we start.
TEST(Failures, ATakenHotKeyIsNotPromised) {
    AppProcess::Setup setup;
    Display* holder = nullptr;
    setup.beforeStart = [&holder](AppProcess& app) {
        holder = app.x().x();
        const KeyCode t = XKeysymToKeycode(holder, XK_t);
        XGrabKey(holder, t, ControlMask | Mod1Mask, DefaultRootWindow(holder), True, GrabModeAsync,
                 GrabModeAsync);
        XSync(holder, False);
    };
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    EXPECT_TRUE(logSays(app, "hot key Ctrl+Alt+T could not be registered")) << app.log();
    EXPECT_TRUE(AppProcess::waitFor(
        [&] {
            return text(app, "hotKeyNote").find("is taken by another program") != std::string::npos;
        },
        10s))
        << text(app, "hotKeyNote");
    EXPECT_EQ(app.command("tree").dump().find("turns it on/off from anywhere"), std::string::npos);
}

// An X server without XTEST: nothing can be posted, and the help behind the warning is the
// backend's own, not the text that says X needs nothing more.
TEST(Failures, AnXServerWithoutXtestShowsItsOwnHelp) {
    AppProcess::Setup setup;
    setup.without = {"XTEST"};
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    if (app.get("engine", "inputHelp").get<std::string>().empty())
        GTEST_SKIP() << "input can be posted here another way (/dev/uinput is writable)";

    EXPECT_TRUE(logSays(app, "lacks the XTEST extension")) << app.log();
    ASSERT_TRUE(app.command("call engine requestAccessibility").value("ok", false));
    ASSERT_TRUE(AppProcess::waitFor([&] { return shown(app, "privacyHelpText"); }, 10s));
    const std::string help = text(app, "privacyHelpText");
    EXPECT_NE(help.find("lacks the XTEST extension"), std::string::npos) << help;
    EXPECT_EQ(help.find("needs nothing more"), std::string::npos) << help;
}

// The keyboard and mouse are read from a device folder (as on Wayland, from /dev/input) where no
// device can be read: the setup row and the log say that hand control will not pause for typing
// and how to fix it. The X server's own monitor, which hears the user, says nothing of the kind.
TEST(Failures, AnInputMonitorWithNoReadableDeviceIsShown) {
    const auto root = std::filesystem::temp_directory_path() / "varrelin-input-devices";
    std::filesystem::create_directories(root / "unreadable");
    std::ofstream(root / "unreadable" / "event0") << "not an input device";
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> devices;
        bool hears;
    };
    const std::vector<Case> cases = {
        {"a folder whose only event file is no device", root / "unreadable", false},
        {"a folder that does not exist", root / "missing", false},
        {"the X server's XInput monitor", std::nullopt, true},
    };
    const std::string help =
        "Cannot read the keyboard and mouse: hand control will not pause "
        "while you type or use the mouse. Join the group “input”";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppProcess::Setup setup;
        if (c.devices) setup.env = {{"VARRELIN_INPUT_DEVICES", c.devices->string()}};
        AppProcess app({}, setup);
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(logSays(app, "main display")) << app.log();  // the start has been logged
        const auto detail = [&] {
            return app.command("get setupInputMonitor/setupDetail text").value("value", "");
        };
        if (c.hears) {
            EXPECT_EQ(app.log().find("input monitor:"), std::string::npos) << app.log();
            EXPECT_EQ(detail(), "Pauses while you type or use the mouse");
            continue;
        }
        EXPECT_TRUE(logSays(app, "input monitor: " + help)) << app.log();
        EXPECT_TRUE(AppProcess::waitFor([&] { return detail().find(help) == 0; }, 10s)) << detail();
        EXPECT_EQ(app.command("get setupInputMonitor/setupStatus name").value("value", ""),
                  "circle.dashed");
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace varrelin::test

// Failures a user would otherwise not see: each one shows in the window and in the log (or, with
// no desktop at all, as one line on the terminal).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// One running copy: later starts hand over to it (show the window, switch touch control), a copy
// killed outright does not block the next start, and a start in the background shows no window.
// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "AppProcess.h"
#include "ChildProcess.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

bool mainWindowVisible(AppProcess& app) {
    return app.get("mainWindow", "visible") == true;
}

bool controlOn(AppProcess& app) {
    return app.get("engine", "controlEnabled") == true;
}

// Whether the X server has a mapped window titled "Varrelin" (asked of the server, not the app).
bool mappedVarrelinWindow(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        char* name = nullptr;
        const bool titled = XFetchName(d, w, &name) && name && std::string(name) == "Varrelin";
        if (name) XFree(name);
        if (titled) return true;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) found = mappedVarrelinWindow(d, children[i]);
    if (children) XFree(children);
    return found;
}

TEST(Instance, SecondStartBringsTheWindowBackAndToggleSwitchesControl) {
    AppProcess app;
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(AppProcess::waitFor([&] { return !mainWindowVisible(app); }, 5s));

    EXPECT_EQ(app.runAnother({}, 20s), 0);
    EXPECT_TRUE(AppProcess::waitFor([&] { return mainWindowVisible(app); }, 5s));
    EXPECT_TRUE(mappedVarrelinWindow(app.x().x(), DefaultRootWindow(app.x().x())));

    EXPECT_FALSE(controlOn(app));
    EXPECT_EQ(app.runAnother({"--toggle"}, 20s), 0);
    EXPECT_TRUE(AppProcess::waitFor([&] { return controlOn(app); }, 5s));
    EXPECT_EQ(app.runAnother({"--toggle"}, 20s), 0);
    EXPECT_TRUE(AppProcess::waitFor([&] { return !controlOn(app); }, 5s));
    // A background start beside a running copy changes nothing there.
    EXPECT_EQ(app.runAnother({"--background"}, 20s), 0);
    EXPECT_FALSE(controlOn(app));

    // Only the first copy ever ran its window.
    int windows = 0;
    const auto tree = app.command("tree");
    for (const auto& w : tree["windows"]) windows += w["title"] == "Varrelin";
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

TEST(Instance, CopyKilledOutrightDoesNotBlockTheNextStart) {
    AppProcess app;
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    EXPECT_FALSE(app.signalAndWait(SIGKILL, 10s).has_value());
    // What the killed copy left behind.
    ASSERT_TRUE(std::filesystem::exists(app.runtimeDir() + "/varrelin/instance.socket"));

    ASSERT_TRUE(app.restart()) << "a new copy did not start after the old one was killed";
    EXPECT_TRUE(mainWindowVisible(app));
    // And it is the one later starts reach.
    EXPECT_EQ(app.runAnother({"--toggle"}, 20s), 0);
    EXPECT_TRUE(AppProcess::waitFor([&] { return controlOn(app); }, 5s));
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

TEST(Instance, BackgroundStartShowsNoWindowButListens) {
    AppProcess app({"--background"});
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    // Give a window that would show time to be mapped.
    ASSERT_TRUE(AppProcess::waitFor(
        [&] { return app.log().find("accessibility=") != std::string::npos; }, 10s));
    EXPECT_FALSE(mainWindowVisible(app));
    EXPECT_FALSE(mappedVarrelinWindow(app.x().x(), DefaultRootWindow(app.x().x())));
    EXPECT_EQ(app.get("tray", "iconState"), "outlined");
    // The hot key is ready without the window.
    app.pressKeys({XK_Control_L, XK_Alt_L, XK_t});
    EXPECT_TRUE(AppProcess::waitFor([&] { return controlOn(app); }, 5s));

    // Starting it from the launcher shows the window.
    EXPECT_EQ(app.runAnother({}, 20s), 0);
    EXPECT_TRUE(AppProcess::waitFor([&] { return mainWindowVisible(app); }, 5s));
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

TEST(Instance, ToggleWithNoneRunningStartsInTheBackgroundWithControlOn) {
    AppProcess app({"--toggle"});
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    EXPECT_TRUE(AppProcess::waitFor([&] { return controlOn(app); }, 10s));
    EXPECT_FALSE(mainWindowVisible(app));
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

// Closing the window where no tray can bring it back says once, in the application's own look, how
// to get back to it and how to quit: through the launcher entry when one is installed, else by
// running the program again.
TEST(Instance, ClosingTheWindowWithoutATrayLeavesANote) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "launcher entry installed" : "run from the build");
        // Data folders of the test's own: nothing installed on the machine counts.
        RuntimeDir data;
        std::filesystem::create_directories(data.path() + "/applications");
        if (installed) {
            std::ofstream(data.path() + "/applications/varrelin.desktop")
                << "[Desktop Entry]\nType=Application\nName=Varrelin\nExec=varrelin\n";
        }
        AppProcess::Setup setup;
        setup.env = {{"XDG_DATA_HOME", data.path()}, {"XDG_DATA_DIRS", data.path() + "/none"}};
        AppProcess app({}, setup);
        ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
        EXPECT_EQ(app.command("call mainWindow close").value("ok", false), true);
        EXPECT_TRUE(AppProcess::waitFor([&] { return !mainWindowVisible(app); }, 5s));
        ASSERT_TRUE(AppProcess::waitFor(
            [&] { return app.get("keepsRunningNote", "visible") == true; }, 5s));
        // Dark, as the main window is.
        EXPECT_EQ(app.get("keepsRunningNote", "color"), "#ff0d0f14");
        const std::string text = app.get("keepsRunningNote/noteText", "text").get<std::string>();
        if (installed) {
            EXPECT_NE(text.find("choose Varrelin in your applications menu"), std::string::npos)
                << text;
        } else {
            // The program as it was started: this build's own path (no varrelin on PATH is it).
            EXPECT_NE(text.find("run /"), std::string::npos) << text;
            EXPECT_NE(text.find("varrelin again"), std::string::npos) << text;
        }
        EXPECT_NE(text.find("Ctrl+Alt+T"), std::string::npos) << text;
        EXPECT_NE(text.find("Ctrl+Q"), std::string::npos) << text;
        EXPECT_EQ(app.get("keepsRunningNote/noteQuit", "text"), "Quit Varrelin");
        EXPECT_TRUE(AppProcess::waitFor(
            [&] { return app.log().find("keeps running") != std::string::npos; }, 5s));

        if (!installed) {
            // Once is enough.
            ASSERT_TRUE(app.clickItem("keepsRunningNote/noteOk"));
            EXPECT_TRUE(AppProcess::waitFor(
                [&] { return app.get("keepsRunningNote", "visible") == false; }, 5s));
            EXPECT_EQ(app.runAnother({}, 20s), 0);
            ASSERT_TRUE(AppProcess::waitFor([&] { return mainWindowVisible(app); }, 5s));
            app.command("call mainWindow close");
            EXPECT_TRUE(AppProcess::waitFor([&] { return !mainWindowVisible(app); }, 5s));
            EXPECT_EQ(app.get("keepsRunningNote", "visible"), false);
            EXPECT_EQ(app.quitAndWait(10s), 0);
        } else {
            // Its Quit button quits.
            ASSERT_TRUE(app.clickItem("keepsRunningNote/noteQuit"));
            EXPECT_EQ(app.waitForExit(10s), 0) << "still running after Quit Varrelin";
        }
    }
}

TEST(StartAtLogin, SwitchInTheSetupCardWritesAndRemovesTheEntry) {
    AppProcess app;
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    const std::string entry = app.configDir() + "/autostart/varrelin.desktop";
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(app.get("startAtLogin/toggleSwitch", "checked"), false);

    ASSERT_TRUE(app.clickItem("startAtLogin/toggleSwitch"));
    ASSERT_TRUE(AppProcess::waitFor([&] { return std::filesystem::exists(entry); }, 5s));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("\nExec=") + VARRELIN_APP_BIN + " --background\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(app.get("startAtLogin/toggleSwitch", "checked"), true);

    ASSERT_TRUE(app.clickItem("startAtLogin/toggleSwitch"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return !std::filesystem::exists(entry); }, 5s));
    EXPECT_EQ(app.get("startAtLogin/toggleSwitch", "checked"), false);
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

}  // namespace
}  // namespace varrelin::test

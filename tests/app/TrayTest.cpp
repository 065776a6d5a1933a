// The real application with a tray on its private X server (IceWM's panel): the icon is embedded,
// a left click on it brings the window, a right click opens the menu.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "AppProcess.h"
#include "PanelDesktop.h"
// Xlib's macros (None, Bool, ...) clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

void clickAt(Display* d, int x, int y, unsigned int button) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(80ms);  // a press and release at one instant is no click
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

TEST(Tray, LeftClickShowsTheWindowRightClickOpensTheMenu) {
    std::unique_ptr<PanelDesktop> panel;
    AppProcess::Setup setup;
    setup.beforeStart = [&](AppProcess& app) {
        panel = std::make_unique<PanelDesktop>(app.x().display(), false);
    };
    AppProcess app({}, setup);
    ASSERT_TRUE(panel && panel->ok()) << "IceWM's tray did not start";
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";

    nlohmann::json rect;
    ASSERT_TRUE(AppProcess::waitFor(
        [&] {
            rect = app.get("tray", "iconRect");
            return rect.is_array() && rect.size() == 4 && rect[2].get<int>() > 0;
        },
        10s))
        << "the icon was not embedded in the tray: " << rect.dump();
    const int x = rect[0].get<int>() + rect[2].get<int>() / 2;
    const int y = rect[1].get<int>() + rect[3].get<int>() / 2;
    Display* d = app.x().x();

    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(AppProcess::waitFor([&] { return app.get("mainWindow", "visible") == false; }, 5s));
    clickAt(d, x, y, 1);
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("mainWindow", "visible") == true; }, 5s))
        << "a left click did not bring the window";
    EXPECT_FALSE(app.get("trayMenu", "visible").get<bool>()) << "a left click opened the menu";

    clickAt(d, x, y, 3);
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("trayMenu", "visible") == true; }, 5s))
        << "a right click did not open the menu";
    app.pressKeys({XK_Escape});
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("trayMenu", "visible") == false; }, 5s));
}

}  // namespace
}  // namespace varrelin::test

// GNOME's Wayland session offers programs no global hot key: the window says so, offers to add a
// GNOME keyboard shortcut that runs the toggle, and after the click says the shortcut works. The
// application runs on a private X server as it does through XWayland on GNOME, its settings in
// GSettings' memory backend.
#include <gtest/gtest.h>

#include "AppProcess.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

TEST(GnomeHotKey, TheWindowOffersTheShortcutAndThenSaysItWorks) {
    AppProcess::Setup setup;
    setup.env = {{"XDG_SESSION_TYPE", "wayland"},
                 {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
                 {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"GSETTINGS_BACKEND", "memory"}};
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    const auto note = [&] { return app.item("hotKeyNote").value("text", std::string()); };
    const auto offered = [&] { return app.item("hotKeyAdd").value("visible", false); };
    ASSERT_TRUE(AppProcess::waitFor([&] { return offered(); }, 10s)) << note() << app.log();
    EXPECT_NE(note().find("add a GNOME keyboard shortcut for Ctrl+Alt+T"), std::string::npos)
        << note();
    EXPECT_EQ(note().find("is taken by another program"), std::string::npos) << note();
    EXPECT_NE(app.log().find("hot key: GNOME lets no program take a global hot key"),
              std::string::npos)
        << app.log();

    ASSERT_TRUE(app.command("call engine addHotKeyShortcut").value("ok", false));
    EXPECT_TRUE(AppProcess::waitFor(
        [&] {
            return note().find("Your GNOME keyboard shortcut <Control><Alt>t turns it on/off") !=
                   std::string::npos;
        },
        10s))
        << note();
    EXPECT_FALSE(offered());
}

}  // namespace
}  // namespace varrelin::test

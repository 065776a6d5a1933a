// What the window says of Ctrl+Alt+T on Wayland desktops. The application runs on a private X
// server as it does through XWayland, told it is in a Wayland session, with a private session bus.
#include <gtest/gtest.h>

#include <memory>

#include "AppProcess.h"
#include "FakePortal.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

// GNOME's Wayland session offers programs no global hot key: the window says so, offers to add a
// GNOME keyboard shortcut that runs the toggle, and after the click says the shortcut works. The
// settings are in GSettings' memory backend.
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

// Where the desktop portal offers GlobalShortcuts, the window promises the key only when the
// portal lists our shortcut as bound, and then the key switches touch control.
TEST(PortalHotKey, TheWindowPromisesTheKeyOnlyWhenThePortalBindsIt) {
    struct Case {
        const char* portal;
        FakePortal::Kind kind;
        bool promised;
    } cases[] = {
        {"reads shortcuts only from CreateSession", FakePortal::Kind::bindsOnCreate, true},
        {"lists no shortcut", FakePortal::Kind::listsNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portal);
        std::unique_ptr<FakePortal> portal;
        AppProcess::Setup setup;
        setup.env = {{"XDG_SESSION_TYPE", "wayland"},
                     {"XDG_CURRENT_DESKTOP", "KDE"},
                     {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"},
                     {"QT_QPA_PLATFORM", "xcb"}};
        setup.beforeStart = [&](AppProcess& app) {
            portal = std::make_unique<FakePortal>(app.busAddress(), c.kind);
        };
        AppProcess app({}, setup);
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(portal && portal->ready());
        const std::string note = app.item("hotKeyNote").value("text", std::string());
        if (c.promised) {
            EXPECT_EQ(note, "Ctrl+Alt+T turns it on/off from anywhere") << app.log();
            portal->activate(portal->session(), "toggle-touch-control");
            EXPECT_TRUE(AppProcess::waitFor(
                [&] { return app.get("engine", "controlEnabled") == true; }, 10s));
        } else {
            EXPECT_NE(note.find("Ctrl+Alt+T is taken"), std::string::npos) << note;
            EXPECT_NE(app.log().find("hot key Ctrl+Alt+T could not be registered"),
                      std::string::npos)
                << app.log();
        }
    }
}

}  // namespace
}  // namespace varrelin::test

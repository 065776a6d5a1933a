// The GNOME keyboard shortcut that stands in for a global hot key, written to GSettings' memory
// backend (GNOME's schemas installed, nothing of the machine's settings touched).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/gnome/GnomeShortcut.h"

using namespace varrelin;

namespace {

// This schema holds both the list of custom shortcut paths and the keys for GNOME's own shortcuts,
// such as screensaver.
constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
// This schema has no fixed path: each custom shortcut is an instance of it at its own path, and
// counts only once that path is in the media-keys list.
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

class GnomeShortcutTest : public ::testing::Test {
  protected:
    // GIO picks its default backend once, at first use, so the variable must be set before a
    // GSettings object exists. Set later, the writes below would reach the user's real settings.
    static void SetUpTestSuite() { setenv("GSETTINGS_BACKEND", "memory", 1); }
    void SetUp() override {
        // g_settings_new ends the process when a schema is not installed, so this check comes
        // first. A skip leaves media null and TearDown still runs, hence the test for null there.
        if (!GnomeShortcut::available()) GTEST_SKIP() << "GNOME's settings schemas are missing";
        media = g_settings_new(kMediaKeys);
        // The memory backend lives as long as the process: every case starts from the defaults.
        for (const char* path : {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                                 "varrelin/",
                                 "/org/gnome/settings-daemon/plugins/media-keys/"
                                 "custom-keybindings/varrelin1/",
                                 "/org/gnome/settings-daemon/plugins/media-keys/"
                                 "custom-keybindings/custom0/"}) {
            GSettings* one = g_settings_new_with_path(kCustom, path);
            // Taking a path off the list does not clear the values stored under it, so the keys
            // are reset path by path.
            for (const char* key : {"name", "command", "binding"}) g_settings_reset(one, key);
            g_object_unref(one);
        }
        g_settings_reset(media, "custom-keybindings");
        g_settings_reset(media, "screensaver");
    }
    void TearDown() override {
        if (media) g_object_unref(media);
    }
    // Puts somebody else's shortcut at custom0. It replaces the whole list, so custom0 is the only
    // entry afterwards and a second call overwrites the first.
    void addOther(const char* name, const char* binding, const char* command) {
        const char* path =
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
        GSettings* one = g_settings_new_with_path(kCustom, path);
        g_settings_set_string(one, "name", name);
        g_settings_set_string(one, "binding", binding);
        g_settings_set_string(one, "command", command);
        g_object_unref(one);
        const gchar* list[] = {path, nullptr};
        g_settings_set_strv(media, "custom-keybindings", list);
    }
    // Copies the paths out, because g_settings_get_strv returns an array the caller has to free.
    // An empty list is just the closing null and gives an empty vector.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        gchar** all = g_settings_get_strv(media, "custom-keybindings");
        for (gchar** p = all; *p; ++p) out.emplace_back(*p);
        g_strfreev(all);
        return out;
    }
    GSettings* media = nullptr;
};

}  // namespace

TEST(GnomeAccelerator, NamesTheSameKeysWhateverTheSpelling) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Order of modifiers, case of the letter and Primary, Control or Ctrl make no difference; an
    // extra or missing modifier does. Two empty accelerators are not the same, since two shortcuts
    // without a key share none.
    const Case cases[] = {
        {"<Control><Alt>t", "<Primary><Alt>t", true},
        {"<Control><Alt>t", "<Alt><Ctrl>T", true},
        {"<Control><Alt>t", "<Control>t", false},
        {"<Control><Alt>t", "<Control><Alt>y", false},
        {"<Control><Alt>t", "<Control><Alt><Shift>t", false},
        {"", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameAccelerator(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(GnomeShortcutTest, AddsOneShortcutRunningTheToggleAndKeepsOthers) {
    addOther("Notes", "<Super>n", "gnome-text-editor");
    EXPECT_FALSE(GnomeShortcut::existing());
    EXPECT_FALSE(GnomeShortcut::takenBy());
    auto advice = gnomeShortcutAdvice();
    EXPECT_TRUE(advice.offer);
    EXPECT_FALSE(advice.works);
    EXPECT_NE(advice.note.find("varrelin --toggle"), std::string::npos) << advice.note;
    const auto added = GnomeShortcut::add();
    ASSERT_TRUE(added) << added.message();
    advice = gnomeShortcutAdvice();
    EXPECT_FALSE(advice.offer);
    EXPECT_TRUE(advice.works);
    EXPECT_NE(advice.note.find("<Control><Alt>t"), std::string::npos) << advice.note;
    EXPECT_EQ(GnomeShortcut::existing(), std::optional<std::string>("<Control><Alt>t"));
    const auto list = paths();
    // The new path is appended: custom0 stays first and ours is second, which the lookup of
    // list[1] relies on.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
    GSettings* ours = g_settings_new_with_path(kCustom, list[1].c_str());
    gchar* command = g_settings_get_string(ours, "command");
    EXPECT_STREQ(command, "varrelin --toggle");
    g_free(command);
    g_object_unref(ours);
    // Asked again, it finds the one there instead of adding a second.
    const auto again = GnomeShortcut::add();
    EXPECT_TRUE(again) << again.message();
    EXPECT_EQ(paths().size(), 2u);
    // Our entry now holds Ctrl+Alt+T itself, so takenBy has to leave it out of its search.
    EXPECT_FALSE(GnomeShortcut::takenBy()) << "our own shortcut does not take the key";
}

TEST_F(GnomeShortcutTest, TellsWhatElseHasTheKey) {
    // The spelling differs from <Control><Alt>t on purpose: comparing the strings as they are
    // would miss this conflict.
    addOther("Terminal", "<Primary><Alt>T", "gnome-terminal");
    EXPECT_EQ(GnomeShortcut::takenBy(), std::optional<std::string>("Terminal"));
    // Taken: the window says by what and offers nothing that would not work.
    const auto advice = gnomeShortcutAdvice();
    EXPECT_FALSE(advice.offer);
    EXPECT_FALSE(advice.works);
    EXPECT_NE(advice.note.find("taken by \u201cTerminal\u201d"), std::string::npos) << advice.note;

    // One of GNOME's own bindings (here the lock screen's) is named by its summary.
    g_settings_reset(media, "custom-keybindings");
    // The custom list was emptied just before, so the screensaver key is the only holder left to
    // be found.
    const gchar* lock[] = {"<Control><Alt>t", nullptr};
    g_settings_set_strv(media, "screensaver", lock);
    const auto taken = GnomeShortcut::takenBy();
    ASSERT_TRUE(taken);
    // The wording comes from the installed schemas, so only one word of it is checked.
    EXPECT_NE(taken->find("screen"), std::string::npos) << *taken;
}

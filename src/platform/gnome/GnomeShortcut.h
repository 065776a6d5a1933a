#pragma once

#include <optional>
#include <string>

#include "common/Result.h"

namespace varrelin {

// GNOME 43 offers programs no global hot key (its portal has no GlobalShortcuts); the user's own
// keyboard shortcuts do the job. These read and add a custom shortcut in GNOME's settings
// (org.gnome.settings-daemon.plugins.media-keys) that runs our toggle command.
struct GnomeShortcut {
    static constexpr const char* accelerator = "<Control><Alt>t";
    static constexpr const char* command = "varrelin --toggle";
    static constexpr const char* name = "Varrelin: touch control on/off";

    // Whether GNOME's settings can hold custom shortcuts here (the schema is installed).
    static bool available();
    // The binding of our shortcut when one exists.
    static std::optional<std::string> existing();
    // What else uses the accelerator (a custom shortcut's name, or the schema key's summary),
    // when anything does.
    static std::optional<std::string> takenBy();
    // Adds our shortcut (or finds the one there), or says what failed.
    static Result<void> add();
};

// What the window says about the hot key on GNOME's Wayland session, and whether it offers to
// add the shortcut.
struct ShortcutAdvice {
    std::string note;
    bool offer = false;  // no shortcut yet and the key is free: the window offers to add it
    bool works = false;  // our shortcut is there
};
ShortcutAdvice gnomeShortcutAdvice();
// Whether the window gives that advice: on GNOME's Wayland session (`desktops` as
// XDG_CURRENT_DESKTOP lists them) when the hot key could not be registered.
bool gnomeShortcutAdviceApplies(bool hotKeyRegistered, bool waylandSession,
                                const std::string& desktops);
// What the window says when adding the shortcut failed (`why`, from GnomeShortcut::add).
std::string shortcutNotAddedNote(const std::string& why);

// Whether two GTK accelerator texts name the same keys ("<Primary><Alt>t" = "<Control><Alt>T").
bool sameAccelerator(const std::string& a, const std::string& b);

}  // namespace varrelin

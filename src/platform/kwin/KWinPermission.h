#pragma once

#include <string>

#include "common/Result.h"

namespace varrelin {

// KWin gives its fake input only to a program that a desktop file (in the applications folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS) declares with X-KDE-Wayland-Interfaces, and only when the
// first word of its Exec, taken as a path, is the program KWin sees running (/proc/PID/exe): an
// Exec of a bare name is refused. The installed desktop file does this for the installed program;
// a program run from where it was built gets a desktop file of its own in the user's folder.
struct KWinPermission {
    static constexpr const char* interfacesKey = "X-KDE-Wayland-Interfaces";
    static constexpr const char* fakeInput = "org_kde_kwin_fake_input";

    // The running program's absolute path, as KWin sees it.
    static std::string thisProgram();
    // $XDG_DATA_HOME/applications/varrelin-local.desktop (XDG_DATA_HOME defaults to
    // ~/.local/share): the desktop file written for a program run from its build folder. Hidden
    // from menus; it leaves an installed varrelin.desktop alone.
    static std::string userEntryPath();
    // The Exec value that starts `program` (quoted as the desktop entry format asks when the path
    // needs it).
    static std::string execValue(const std::string& program);
    // The whole desktop file that lets `program` use the fake input.
    static std::string userEntry(const std::string& program);
    // Writes userEntry(program) to userEntryPath(); its path, or why not.
    static Result<std::string> writeUserEntry(const std::string& program);
};

// The two lines the window shows while KWin keeps its fake input from `program`: what KWin asks
// for, and how to give it (install, or the desktop file the window offers to write).
std::string kwinPermissionHelp(const std::string& program);
// What the window says once the desktop file is written to `path` (KWin reads it when Varrelin
// starts again), or why it could not be written.
std::string kwinEntryWrittenNote(const std::string& path);
std::string kwinEntryNotWrittenNote(const std::string& why);

}  // namespace varrelin

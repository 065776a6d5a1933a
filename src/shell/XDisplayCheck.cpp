// Apart from App.cpp: Xlib's macros (None, Bool, Status) clash with Qt's headers, which must
// come first.
// clang-format off
#include "shell/App.h"
#include <X11/Xlib.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>

namespace varrelin {

// Succeeds without trying anything when the chosen platform is not X11; otherwise opens the
// display once and closes it again.
Result<void> xDisplayOpens(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* name = std::getenv("DISPLAY");
    // Options override the environment, and the last one given wins. The bound keeps argv[i + 1]
    // an actual argument, and skipping one dash lets --display match as -display does.
    for (int i = 1; i + 1 < argc; ++i) {
        const char* a = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        if (std::strcmp(a, "-platform") == 0) platform = argv[i + 1];
        if (std::strcmp(a, "-display") == 0) name = argv[i + 1];
    }
    const auto set = [](const char* v) { return v && *v; };
    // An empty variable counts as unset. A named platform decides by its first three letters; with
    // none named, X11 is assumed unless WAYLAND_DISPLAY is set.
    const bool x11 = set(platform) ? std::strncmp(platform, "xcb", 3) == 0
                                   : !set(std::getenv("WAYLAND_DISPLAY"));
    if (!x11) return {};
    if (!set(name)) {
        return Failure{
            "cannot open an X display: DISPLAY is not set; start Varrelin from your "
            "desktop session"};
    }
    if (Display* d = XOpenDisplay(name)) {
        XCloseDisplay(d);
        return {};
    }
    return Failure{std::string("cannot open the X display ") + name +
                   ": no X server answers there, or it refuses this user; start Varrelin from "
                   "your desktop session, or set DISPLAY to a display that runs"};
}

}  // namespace varrelin

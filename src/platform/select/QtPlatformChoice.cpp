#include "platform/select/QtPlatformChoice.h"

#include <cstdlib>
#include <sstream>

namespace varrelin {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool listsGnome(const std::string& desktops) {
    std::istringstream in(desktops);
    for (std::string item; std::getline(in, item, ':');) {
        if (item == "GNOME" || item == "GNOME-Classic") return true;
    }
    return false;
}

}  // namespace

SessionEnvironment SessionEnvironment::current() {
    return {env("XDG_SESSION_TYPE"), env("XDG_CURRENT_DESKTOP"), env("WAYLAND_DISPLAY"),
            env("DISPLAY"), env("QT_QPA_PLATFORM")};
}

std::string preferredQtPlatform(const SessionEnvironment& e) {
    if (!e.qtPlatform.empty() || !e.wayland()) return {};
    // Without an X compatibility server there is nothing to run through.
    if (e.display.empty()) return {};
    return listsGnome(e.currentDesktop) ? "xcb" : "";
}

bool ringWindowNeedsShape(bool compositing, const SessionEnvironment& e,
                          const std::string& qtPlatform) {
    if (!compositing) return true;
    return qtPlatform == "xcb" && e.wayland();
}

}  // namespace varrelin

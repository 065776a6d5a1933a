/*
 * Turns the session's environment variables into a plain struct and decides from it how Qt should
 * show the windows; the decisions read only their arguments.
 */
#include "platform/select/QtPlatformChoice.h"

#include <cstdlib>
#include <sstream>

namespace varrelin {

namespace {

std::string env(const char* name) {
    // getenv gives null for an unset variable, which std::string must not be built from.
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// Compares whole entries: "ubuntu:GNOME" lists "GNOME", but "GNOME-Classic" alone does not.
bool SessionEnvironment::lists(const std::string& desktop) const {
    std::istringstream in(currentDesktop);
    for (std::string item; std::getline(in, item, ':');) {
        if (item == desktop) return true;
    }
    return false;
}

SessionEnvironment SessionEnvironment::current() {
    // The values must follow the order of the struct's fields.
    return {env("XDG_SESSION_TYPE"), env("XDG_CURRENT_DESKTOP"), env("WAYLAND_DISPLAY"),
            env("DISPLAY"), env("QT_QPA_PLATFORM")};
}

std::string preferredQtPlatform(const SessionEnvironment& e) {
    if (!e.qtPlatform.empty() || !e.wayland()) return {};
    // Without an X compatibility server there is nothing to run through.
    if (e.display.empty()) return {};
    return e.lists("GNOME") || e.lists("GNOME-Classic") ? "xcb" : "";
}

bool ringWindowNeedsShape(bool compositing, const SessionEnvironment& e,
                          const std::string& qtPlatform) {
    if (!compositing) return true;
    return qtPlatform == "xcb" && e.wayland();
}

}  // namespace varrelin

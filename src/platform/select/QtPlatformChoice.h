#pragma once

#include <string>

namespace varrelin {

// What the choice of Qt's platform depends on: the session's environment variables.
struct SessionEnvironment {
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string currentDesktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string display;         // DISPLAY
    std::string qtPlatform;      // QT_QPA_PLATFORM, the user's own choice

    static SessionEnvironment current();
    bool wayland() const { return !waylandDisplay.empty() || sessionType == "wayland"; }
    // Whether currentDesktop lists `desktop` ("KDE", "GNOME", ...).
    bool lists(const std::string& desktop) const;
};

// The Qt platform the application should run on, or empty to leave Qt its own choice. On GNOME's
// Wayland session it is "xcb" (XWayland): mutter offers no layer shell, Qt 6.4 on Wayland ignores
// input transparency, and there only an X window with a shape mask lets clicks through and stays
// on top. Qt takes one platform per process, so the whole application goes where the ring must.
// A QT_QPA_PLATFORM the user set is kept.
std::string preferredQtPlatform(const SessionEnvironment& env);

// Whether the ring window must be shaped to what it paints: without a compositor (transparent
// pixels would show black), and always under XWayland (the shape is what lets clicks through).
bool ringWindowNeedsShape(bool compositing, const SessionEnvironment& env,
                          const std::string& qtPlatform);

}  // namespace varrelin

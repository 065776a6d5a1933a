/*
 * Runs an icewm child process on the given X display, set up from a throwaway folder under /tmp.
 * The constructor writes the configuration first, then starts the child, then blocks until a tray
 * owns its selection or 15 seconds pass; ok() reports the outcome. The destructor lets go of the
 * child before it deletes the folder.
 */
#include "PanelDesktop.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// Xlib's macros (None, Bool, ...) clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace varrelin::test {

namespace {

// Whether a tray manages the display's first screen, polled until `limit`.
bool trayAnswers(const std::string& display, std::chrono::milliseconds limit) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // The selection name ends in the screen number, so screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    const Atom tray = XInternAtom(d, name.c_str(), False);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool owned = false;
    // Ownership is tested before the clock, so even a zero limit gets one check.
    while (!(owned = XGetSelectionOwner(d, tray) != 0) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XCloseDisplay(d);
    return owned;
}

}  // namespace

PanelDesktop::PanelDesktop(const std::string& display, bool darkPanel) {
    char tmpl[] = "/tmp/varrelin-icewm.XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array. On failure dir_ stays empty, no
    // child is started and ok_ stays false.
    if (const char* made = mkdtemp(tmpl)) dir_ = made;
    if (dir_.empty()) return;
    {
        // The inner block closes the stream, so the settings are on disk before icewm starts.
        std::ofstream prefs(dir_ + "/preferences");
        prefs << "TaskBarShowClock=0\nTaskBarShowTray=1\nTaskBarShowStartMenu=0\n"
                 "TaskBarShowWindowListMenu=0\nTaskBarShowWorkspaces=0\nShowThemesMenu=0\n";
    }
    if (darkPanel) {
        // prefoverride wins over the theme's colours.
        std::ofstream over(dir_ + "/prefoverride");
        over << "ColorDefaultTaskBar=\"rgb:20/21/24\"\n"
                "ColorNormalTaskBarApp=\"rgb:20/21/24\"\n"
                "ColorActiveTaskBarApp=\"rgb:30/32/38\"\n"
                "ColorNormalTaskBarAppText=\"rgb:E0/E0/E0\"\n"
                "ColorActiveTaskBarAppText=\"rgb:FF/FF/FF\"\n";
    }
    ChildProcess::Options options;
    options.captureOut = false;
    options.env = {{"DISPLAY", display}, {"ICEWM_PRIVCFG", dir_}, {"HOME", dir_}};
    wm_ = std::make_unique<ChildProcess>(std::vector<std::string>{"icewm"}, options);
    // A child that failed to start skips the wait for the tray.
    ok_ = wm_->started() && trayAnswers(display, std::chrono::seconds(15));
}

PanelDesktop::~PanelDesktop() {
    wm_.reset();
    if (!dir_.empty()) {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace varrelin::test

#pragma once

#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/MainThread.h"
#include "common/Result.h"
#include "platform/ToolkitDisplay.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "services/AccessibilityService.h"
#include "services/DesktopEvents.h"
#include "services/DisplayInfo.h"
#include "services/HotKeyService.h"
#include "services/InputMonitor.h"
#include "services/Sounds.h"

namespace varrelin {

// How synthetic input reaches the desktop.
enum class InputBackend { x11, wlroots, kwin, gnome, uinput, none };

const char* inputBackendName(InputBackend backend);
// How the window and the log name the backend in use.
std::string inputBackendDescription(InputBackend backend);

// What the choice of backend depends on.
struct SessionFacts {
    bool waylandSession = false;  // WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland
    bool xDisplayWithXtest = false;
    bool uinputWritable = false;
    bool wlrootsVirtualPointer = false;  // the Wayland compositor offers a wlroots virtual pointer
    bool gnomeRemoteDesktop = false;     // mutter's remote desktop started a session for us
    bool evdevMonitor = false;           // the user's input is read from /dev/input devices
    bool kdeSession = false;             // XDG_CURRENT_DESKTOP lists KDE (Plasma)
    bool kwinFakeInput = false;          // KWin offers this program its fake input
};

// X11 when the session is an X session whose server has XTEST (on Wayland, XTEST of the X
// compatibility server would reach only X programs); on Wayland the compositor's own virtual
// pointer where it offers one (wlroots), else KWin's fake input where KWin offers it to us (KDE
// Plasma), else GNOME's remote desktop where mutter offers it; else uinput when /dev/uinput is
// writable; else none: nothing can be posted.
InputBackend chooseInputBackend(const SessionFacts& facts);

// The two-line explanation the window shows while input cannot be posted; empty when it can.
std::string inputPermissionHelp(InputBackend backend, const SessionFacts& facts);

// What the window says when the input monitor cannot start: nothing of the user's own typing and
// mouse use is heard, so hand control does not pause for it; and how to fix that here.
// VARRELIN_INPUT_DEVICES names another folder of evdev devices than /dev/input; the monitor then
// reads that folder in any session.
std::string inputMonitorHelp(const SessionFacts& facts);

// Every platform service the engine needs, for the session this process runs in.
struct PlatformServices {
    InputBackend backend = InputBackend::none;
    SessionFacts facts;
    // What the toolkit says about the main display (size in points, device-pixel ratio) and the
    // double-click interval; never null. The application keeps it current; every backend below
    // reads it when it converts points, and `display` answers from it wherever the X server
    // cannot tell the size itself.
    std::unique_ptr<ToolkitDisplay> toolkit;
    std::unique_ptr<DesktopEvents> events;  // never null; posts nothing when backend is none
    std::unique_ptr<DisplayInfo> display;   // never null
    std::unique_ptr<InputMonitor>
        monitor;  // never null; reports nothing when no source is readable
    std::unique_ptr<HotKeyService> hotKey;  // never null; registration fails when unavailable
    std::unique_ptr<AccessibilityService> accessibility;  // never null
    std::unique_ptr<Sounds> sounds;                       // never null
    std::string inputHelp;                                // see inputPermissionHelp
    // On Plasma's Wayland session, while KWin keeps its fake input from this program: the window
    // offers to write the desktop file that lets it (KWinPermission::writeUserEntry).
    bool offerKWinEntry = false;
    // Why each backend this session could have used did not serve, for the log ("wlroots virtual
    // pointer: ...; GNOME remote desktop: ..."); empty while the session's own backend serves.
    std::string skippedBackends;
};

// Looks at the session and opens the backends. `main` receives the hot key's calls; `screen` and
// `ratio` start `toolkit` (the application passes its toolkit's primary screen).
PlatformServices makePlatformServices(MainThread& main, const Clock& clock,
                                      Size screen = {1920, 1080}, double ratio = 1.0);

// The log's line about the backend in use: its name, the help the window shows, and why the
// others the session could have used did not serve.
std::string inputBackendLine(const PlatformServices& services);

// Finds the front window at a point from the X server's stacking order ($DISPLAY), for
// AtspiAccessibility::useStackingOrder; empty when no X server can be reached.
AtspiAccessibility::FrontWindowAt x11FrontWindows();
// The same from sway's layout tree, over its IPC socket ($SWAYSOCK, or the given path): frames in
// the main output's logical pixels (the engine's points); empty when sway does not answer there.
AtspiAccessibility::FrontWindowAt swayFrontWindows(const std::string& socketPath = {});

// The X11 injection backend alone, for tools that post to a given X display (null: $DISPLAY), or
// why not: that display cannot be opened or lacks XTEST.
Result<std::unique_ptr<DesktopEvents>> makeX11Desktop(const char* displayName = nullptr);

}  // namespace varrelin

#pragma once

#include <functional>
#include <memory>

#include "RunOptions.h"
#include "common/Clock.h"
#include "common/Result.h"
#include "services/AccessibilityService.h"
#include "services/DesktopEvents.h"
#include "services/InputMonitor.h"
#include "services/UserInput.h"
#ifdef VARRELIN_HAVE_PLATFORM
#include "LiveDesktop.h"
#include "PacedInputMonitor.h"
#include "WallPacer.h"
#include "platform/ToolkitDisplay.h"
#include "platform/atspi/AtspiAccessibility.h"
#endif

namespace varrelin::replay {

// The desktop services the options pick. Without a live desktop only the printing desktop is
// used and every other service is the rig's headless stand-in (null here).
struct RunBackends {
    DesktopEvents* desktop = nullptr;  // the printing desktop, or a live one that also prints
    Size screen;                       // the engine's screen
    const UserInput* userInput = nullptr;
    InputMonitor* inputMonitor = nullptr;
    AccessibilityService* accessibility = nullptr;
#ifdef VARRELIN_HAVE_PLATFORM
    // Outlives the X11 desktop that reads its scale.
    std::unique_ptr<ToolkitDisplay> scaled;
    // On a live desktop every step of the replay waits for its wall-clock time, so the glide,
    // the frames and the real input meet as they would in the application.
    std::unique_ptr<WallPacer> pacer;
    std::unique_ptr<LiveDesktop> live;
    std::unique_ptr<PacedInputMonitor> monitor;
    std::unique_ptr<AtspiAccessibility> atspi;
#endif

    // Stops watching the real mouse and keyboard.
    void stop();
};

// Connects to the desktop the options name; `printing` gets every event as well. Fails with
// what is missing and where it was looked for.
Result<RunBackends> pickBackends(const RunOptions& options, const Clock& clock,
                                 DesktopEvents& printing);

}  // namespace varrelin::replay

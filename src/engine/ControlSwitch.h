#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/MainThread.h"
#include "engine/ControlState.h"
#include "engine/LogLine.h"
#include "engine/WindowVisibility.h"
#include "services/AccessibilityService.h"
#include "services/CameraAccess.h"
#include "services/OverlayController.h"
#include "tracking/CameraTracker.h"

namespace varrelin {

// Switches touch control, asks for the permissions and runs the camera exactly while it is
// needed. Main thread only; what the window shows goes into ControlState.
class ControlSwitch {
  public:
    struct Hooks {
        // Main thread, after every switch: the engine queue's part (let go of the button and
        // the pointer when control went off).
        std::function<void(bool on)> controlSwitched;
        // Whether a pointer calibration session is open (keeps the camera and preview on).
        std::function<bool()> calibrationOpen;
        // Opens the desktop's help for a refused permission ("Privacy_Camera", ...).
        std::function<void(const std::string& anchor)> openPrivacy;
        LogLine log;
    };

    // Answers that arrive once `owner` is gone are dropped.
    ControlSwitch(ControlState& state, CameraTracker& camera, CameraAccess& cameraAccess,
                  AccessibilityService& accessibility, OverlayController& overlay,
                  WindowVisibility& window, MainThread& mainThread, std::weak_ptr<void> owner,
                  Hooks hooks);

    // Assigns controlEnabled and runs controlChanged.
    void setControlEnabled(bool on);
    // Tells the engine queue, shows or hides the ring, and runs updateCamera.
    void controlChanged();
    // Runs the camera exactly while it is allowed and the window is visible, touch control is on
    // or a calibration runs.
    void updateCamera();
    // Asks for camera access; the answer comes back to the main thread.
    void requestCamera();
    // Asks for the input permission.
    void requestAccessibility();

    bool cameraRunning() const { return cameraRunning_; }

  private:
    void log(const std::string& line) const;

    ControlState& state_;
    CameraTracker& camera_;
    CameraAccess& cameraAccess_;
    AccessibilityService& accessibility_;
    OverlayController& overlay_;
    WindowVisibility& window_;
    MainThread& mainThread_;
    std::weak_ptr<void> owner_;
    Hooks hooks_;

    bool cameraRunning_ = false;
};

}  // namespace varrelin

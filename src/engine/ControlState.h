#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "services/CameraAccess.h"

namespace varrelin {

class Engine;

// Touch control, permissions and when the camera runs. Published fields change on the main
// thread and are announced through onChange; `controlEnabled` and `accessibility` are also read
// on the engine queue (every posting step checks them), hence atomic.
class ControlState {
  public:
    enum class Property { controlEnabled, cameraStatus, cameraError, accessibility, tiltChange };

    std::atomic<bool> controlEnabled{false};  // touch control always starts off
    std::atomic<bool> accessibility{false};   // we may post input and read controls
    CameraAuthorization cameraStatus = CameraAuthorization::notDetermined;
    std::optional<std::string> cameraError;
    int tiltChange = 0;
    bool cameraRunning = false;
    bool uiVisibleCache = true;

    std::function<void(Property)> onChange;

    // Main thread: assigns controlEnabled and runs controlChanged.
    void setControlEnabled(Engine& e, bool on);
    // Main thread: releases the button and stops the glide when control went off (on the engine
    // queue), shows or hides the ring, and runs updateCamera.
    void controlChanged(Engine& e);
    // Main thread: runs the camera exactly while it is allowed and the window is visible, touch
    // control is on or a calibration runs.
    void updateCamera(Engine& e);
    // Main thread: asks for camera access; the answer comes back to the main thread.
    void requestCamera(Engine& e);
    // Main thread: asks for the input permission.
    void requestAccessibility(Engine& e);

    void changed(Property p) {
        if (onChange) onChange(p);
    }
};

}  // namespace varrelin

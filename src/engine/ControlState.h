#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "services/CameraAccess.h"

namespace varrelin {

// Touch control and the permissions, as the window shows them. Fields change on the main thread
// (through ControlSwitch and the periodic status check) and are announced through onChange;
// `controlEnabled` and `accessibility` are also read on the engine queue (every posting step
// checks them), hence atomic.
class ControlState {
  public:
    enum class Property { controlEnabled, cameraStatus, cameraError, accessibility, tiltChange };

    std::atomic<bool> controlEnabled{false};  // touch control always starts off
    std::atomic<bool> accessibility{false};   // we may post input and read controls
    CameraAuthorization cameraStatus = CameraAuthorization::notDetermined;
    std::optional<std::string> cameraError;
    int tiltChange = 0;

    std::function<void(Property)> onChange;

    void changed(Property p) {
        if (onChange) onChange(p);
    }
};

}  // namespace varrelin

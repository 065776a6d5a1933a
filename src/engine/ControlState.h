#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "services/CameraAccess.h"

namespace varrelin {

// Touch control and the permissions, as the window shows them. Fields change on the main thread
// (through ControlSwitch and the periodic status check) and are announced through onChange;
// `accessibility` is also read on the engine queue, hence atomic.
class ControlState {
  public:
    enum class Property { controlEnabled, cameraStatus, cameraError, accessibility, tiltChange };

    std::atomic<bool> controlEnabled{false};  // touch control always starts off
    // Touch control as the engine queue has taken it, which every posting step checks: the
    // engine queue's part of a switch sets it together with its clean-up, so a frame that was
    // already waiting when control was switched still runs as control was before.
    std::atomic<bool> engineControl{false};
    std::atomic<bool> accessibility{false};  // we may post input and read controls
    CameraAuthorization cameraStatus = CameraAuthorization::notDetermined;
    std::optional<std::string> cameraError;
    int tiltChange = 0;

    std::function<void(Property)> onChange;

    void changed(Property p) {
        if (onChange) onChange(p);
    }
};

}  // namespace varrelin

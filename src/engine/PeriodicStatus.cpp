#include "engine/PeriodicStatus.h"

#include <cstdlib>
#include <string>

#include "engine/Engine.h"

namespace varrelin {

int PeriodicStatus::tiltFor(int now, int atCalibration) {
    const int d = now - atCalibration;
    return std::abs(d) >= tiltStep ? d : 0;
}

void PeriodicStatus::slowTick(Engine& e) {
    ControlState& c = e.control;
    c.updateCamera(e);

    // Tilt watch: only with a calibration that recorded the lid angle and a reading now.
    const auto& stored = e.calibration.calibration();
    const std::optional<int> calibrated = stored ? stored->lidAngle : std::nullopt;
    const std::optional<int> angle = calibrated ? e.motion.lidAngle() : std::nullopt;
    if (calibrated && angle) {
        const int d = *angle - *calibrated;
        const int n = tiltFor(*angle, *calibrated);
        if (n != c.tiltChange) {
            c.tiltChange = n;
            c.changed(ControlState::Property::tiltChange);
            e.log("screen tilt changed by " + std::to_string(d) + "\u00b0 since calibration");
        }
    } else if (c.tiltChange != 0) {
        c.tiltChange = 0;
        c.changed(ControlState::Property::tiltChange);
    }

    const bool trusted = e.services().accessibility.isTrusted();
    if (trusted != c.accessibility) {
        c.accessibility = trusted;
        c.changed(ControlState::Property::accessibility);
        e.log(std::string("accessibility changed \u2192 ") + (trusted ? "true" : "false"));
    }

    const CameraAuthorization status = e.services().cameraAccess.status();
    if (status != c.cameraStatus) {
        c.cameraStatus = status;
        c.changed(ControlState::Property::cameraStatus);
        if (status == CameraAuthorization::authorized) c.updateCamera(e);
    }
}

}  // namespace varrelin

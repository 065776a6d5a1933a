/*
 * Each tick polls the tilt, the accessibility permission and the camera permission and compares
 * them with the values held in ControlState. When one differs, the new value is stored first and
 * the property is signalled after that, so whoever reacts to the signal finds the state already
 * updated. Unchanged readings cause no signal and no log line.
 */
#include "engine/PeriodicStatus.h"

#include <cstdlib>
#include <string>

namespace varrelin {

PeriodicStatus::PeriodicStatus(ControlState& state, ControlSwitch& controlSwitch,
                               const StoredCalibration& calibration, MotionReadout& motion,
                               AccessibilityService& accessibility, CameraAccess& cameraAccess,
                               LogLine log)
    : state_(state),
      controlSwitch_(controlSwitch),
      calibration_(calibration),
      motion_(motion),
      accessibility_(accessibility),
      cameraAccess_(cameraAccess),
      log_(std::move(log)) {}

int PeriodicStatus::tiltFor(int now, int atCalibration) {
    const int d = now - atCalibration;
    return std::abs(d) >= tiltStep ? d : 0;
}

void PeriodicStatus::slowTick() {
    ControlState& c = state_;
    controlSwitch_.updateCamera();

    // Tilt watch: only with a calibration that recorded the lid angle and a reading now.
    const auto& stored = calibration_.calibration();
    const std::optional<int> calibrated = stored ? stored->lidAngle : std::nullopt;
    const std::optional<int> angle = calibrated ? motion_.lidAngle() : std::nullopt;
    if (calibrated && angle) {
        // The log gets the raw difference, while the state gets the thresholded one. With 110 at
        // calibration, a reading of 115 stores 5; going back to 112 stores 0 but logs 2.
        const int d = *angle - *calibrated;
        const int n = tiltFor(*angle, *calibrated);
        if (n != c.tiltChange) {
            c.tiltChange = n;
            c.changed(ControlState::Property::tiltChange);
            log_("screen tilt changed by " + std::to_string(d) + "\u00b0 since calibration");
        }
    } else if (c.tiltChange != 0) {
        c.tiltChange = 0;
        c.changed(ControlState::Property::tiltChange);
    }

    const bool trusted = accessibility_.isTrusted();
    if (trusted != c.accessibility) {
        c.accessibility = trusted;
        c.changed(ControlState::Property::accessibility);
        log_(std::string("accessibility changed \u2192 ") + (trusted ? "true" : "false"));
    }

    const CameraAuthorization status = cameraAccess_.status();
    if (status != c.cameraStatus) {
        c.cameraStatus = status;
        c.changed(ControlState::Property::cameraStatus);
        // The call at the top of the tick ran before this status was stored, so a fresh grant is
        // acted on now instead of one interval later.
        if (status == CameraAuthorization::authorized) controlSwitch_.updateCamera();
    }
}

}  // namespace varrelin

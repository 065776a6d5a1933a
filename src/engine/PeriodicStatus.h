#pragma once

#include <optional>

#include "engine/ControlState.h"
#include "engine/ControlSwitch.h"
#include "engine/LogLine.h"
#include "mapping/StoredCalibration.h"
#include "motion/MotionSensor.h"
#include "services/AccessibilityService.h"
#include "services/CameraAccess.h"

namespace varrelin {

// The 1.5 s status check on the main thread: whether the camera should run, how far the screen
// was tilted since the pointer was calibrated, and both permissions, which can change behind the
// application's back.
class PeriodicStatus {
  public:
    static constexpr double interval = 1.5;
    static constexpr int tiltStep = 4;  // degrees before a tilt counts

    PeriodicStatus(ControlState& state, ControlSwitch& controlSwitch,
                   const StoredCalibration& calibration, MotionReadout& motion,
                   AccessibilityService& accessibility, CameraAccess& cameraAccess, LogLine log);

    void slowTick();

    // The tilt to show for a lid angle now and at calibration: the difference when it is at
    // least 4 degrees either way, else 0.
    static int tiltFor(int now, int atCalibration);

  private:
    ControlState& state_;
    ControlSwitch& controlSwitch_;
    const StoredCalibration& calibration_;
    MotionReadout& motion_;
    AccessibilityService& accessibility_;
    CameraAccess& cameraAccess_;
    LogLine log_;
};

}  // namespace varrelin

#pragma once

#include <optional>

namespace varrelin {

class Engine;

// The 1.5 s status check on the main thread: whether the camera should run, how far the screen
// was tilted since the pointer was calibrated, and both permissions, which can change behind the
// application's back.
class PeriodicStatus {
  public:
    static constexpr double interval = 1.5;
    static constexpr int tiltStep = 4;  // degrees before a tilt counts

    void slowTick(Engine& e);

    // The tilt to show for a lid angle now and at calibration: the difference when it is at
    // least 4 degrees either way, else 0.
    static int tiltFor(int now, int atCalibration);
};

}  // namespace varrelin

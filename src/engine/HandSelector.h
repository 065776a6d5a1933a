#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/Point.h"
#include "mapping/CalibrationData.h"
#include "mapping/HandProfile.h"
#include "mapping/StoredCalibration.h"
#include "tracking/HandSample.h"

namespace varrelin {

// Picks the one hand the gesture engine follows each frame: the hand followed a moment ago if it
// is still near, else the largest hand that fits the calibrated profile. Runs on the engine queue
// only.
class HandSelector {
  public:
    // What the engine knows this frame.
    struct Context {
        const CalibrationData* mapping = nullptr;  // the engine queue's calibration, if any
        bool calibActive = false;                  // a calibration is collecting: no profile
        bool gestureActive = false;                // gstate is not none
        double aspect = 16.0 / 9.0;                // camera image width / height
    };

    std::optional<HandSample> selectHand(const std::vector<HandSample>& samples, double t,
                                         const Context& context);

    std::optional<Point> lastTrackKnuckles;
    double lastTrackT = -10;
    int uiIgnored = 0;
    // Called (on the engine queue) when the ignored-hand count changes; the engine hands it to
    // the main thread as LiveFeed.ignoredHands.
    std::function<void(int)> onIgnoredChanged;
};

// Follows the other hand from now on: negates a non-zero calibrated chirality and stores the
// record. Main thread. Does nothing without a calibration or with side 0.
void switchTrackedHand(StoredCalibration& stored);

}  // namespace varrelin

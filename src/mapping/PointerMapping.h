#pragma once

#include <optional>

#include "analysis/HandFeatures.h"
#include "analysis/PointerInput.h"
#include "common/Point.h"
#include "common/SharedFigure.h"
#include "mapping/CalibrationData.h"
#include "services/DisplayInfo.h"

namespace varrelin {

// The mapping used without a calibration: the camera area x 0.2..0.8, y 0.12..0.67 covers the
// screen. Not clamped.
Point defaultMapping(Point tip);

// The engine queue's view of the calibration: turns hand positions into screen positions and
// knows the mapping's local gain. Owned by the engine; touched only on the engine queue.
class PointerMapping {
  public:
    static constexpr double kFallbackGain = 2450;

    explicit PointerMapping(const DisplayInfo& display) : display_(display) {}

    // The engine queue's copy of the stored calibration; replaced as a whole through install().
    std::optional<CalibrationData> mapping;
    // Screen points per unit of sample coordinate near the centre of the calibrated area. Also
    // read by the periodic timing line on the main thread.
    SharedFigure mapGain = kFallbackGain;

    // Replaces `mapping` and recomputes the gain in one step (the hand-off target of a change of
    // the stored calibration and of boot).
    void install(std::optional<CalibrationData> copy);

    // Normalised screen coordinates: the calibration's mapping, else the default one.
    Point normalized(const PointerInput& input) const;

    // The pointer of a hand in screen points of the main display, clamped onto it. Records
    // captured from the aim point (and the default mapping) are fed the aim point; older records
    // without `anchor` the index fingertip.
    Point toScreen(const HandFeatures& features) const;
    // The same before the clamp: past the screen's edge where the hand points beyond it.
    Point toScreenUnclamped(const HandFeatures& features) const;

    // Recomputes mapGain from the mapping and the display size; falls back to 2450 when the
    // result is not a positive finite number.
    void updateGain();

  private:
    const DisplayInfo& display_;
};

}  // namespace varrelin

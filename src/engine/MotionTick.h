#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "engine/KnockCalibration.h"
#include "engine/WindowVisibility.h"
#include "motion/MotionFeed.h"
#include "motion/MotionSensor.h"
#include "settings/Settings.h"

namespace varrelin {

// The engine's timing figures for the periodic timing log line.
struct TimingFigures {
    double fps = 0;
    double visionMs = 0;
    double queueMs = 0;
    double handleMs = 0;
    int droppedFrames = 0;
    bool accessibility = false;
    double jitterPx = 0;
    double leashRadius = 0;
    double mapGain = 0;
};

// The 20 Hz main-thread motion tick: samples the sensor, estimates background vibration, applies
// the adaptive knock threshold, feeds the motion card, writes the periodic motion and timing log
// lines and drives knock calibration.
class MotionTick {
  public:
    static constexpr double interval = 0.05;
    static constexpr int historyLength = 160;  // 8 s of ticks

    struct Hooks {
        // Reads the timing figures and resets the dropped-frame count, under the frame lock.
        std::function<TimingFigures()> takeTimingFigures;
        std::function<void(const std::string&)> log;
    };

    // The window's visibility is shared with the camera control, which also reads it again; the
    // tick works from the cached answer and reads it again every 100 ticks.
    MotionTick(MotionReadout& sensor, MotionFeed& feed, KnockCalibration& calibration,
               const Settings& settings, const Clock& clock, WindowVisibility& window, Hooks hooks);

    void tick();

    double noiseFloor() const { return noiseFloor_; }
    double rateHz() const { return rateHz_; }
    const std::vector<double>& history() const { return history_; }

    // x rounded to `places` decimals, halves away from zero.
    static double rounded(double x, int places);

  private:
    MotionReadout& sensor_;
    MotionFeed& feed_;
    KnockCalibration& calibration_;
    const Settings& settings_;
    const Clock& clock_;
    WindowVisibility& window_;
    Hooks hooks_;

    double noiseFloor_ = 0.003;
    double rateHz_ = 0;
    std::vector<double> history_ = std::vector<double>(historyLength, 0.0);
    int lidTick_ = 0;
};

}  // namespace varrelin

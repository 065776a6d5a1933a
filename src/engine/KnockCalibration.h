#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/MainThread.h"
#include "motion/KnockCalib.h"
#include "motion/MotionFeed.h"
#include "motion/MotionSensor.h"
#include "settings/Settings.h"

namespace varrelin {

// Calibrating the knock threshold to the user's tap: 1.5 s hands off while the background
// vibration is measured, then three taps; the new threshold comes from the lightest tap and the
// vibration. Main thread only; every phase change is copied to the feed.
class KnockCalibration {
  public:
    static constexpr double quietSeconds = 1.5;
    static constexpr double tapSeconds = 15;
    static constexpr double doneSeconds = 3;
    static constexpr int tapsNeeded = 3;
    // While the user keeps still no knock may come through.
    static constexpr double silentThreshold = 100;
    static constexpr const char* noTapsMessage = "No taps detected — try tapping a little harder.";

    KnockCalibration(MotionReadout& sensor, MotionFeed& feed, Settings& settings,
                     MainThread& mainThread);
    ~KnockCalibration();

    const KnockCalib& phase() const { return phase_; }
    double noise() const { return noise_; }
    const std::vector<double>& peaks() const { return peaks_; }
    double deadline() const { return deadline_; }

    void start(double now);
    void cancel();

    // One knock during the tapping phase. Returns the new threshold when it was the last tap.
    std::optional<double> collectTap(double g);

    // The calibration part of a motion tick: P is the tick's motion peak, t the time.
    void advance(double peak, double t);

    // The effect of the user changing the stored threshold: applied to the sensor unless a
    // calibration owns the threshold.
    void knockThresholdChanged(double value);

    // The threshold a tap calibration arrives at.
    static double thresholdFor(const std::vector<double>& peaks, double noise);

  private:
    void setPhase(KnockCalib phase);
    void scheduleReturnToIdle();

    MotionReadout& sensor_;
    MotionFeed& feed_;
    Settings& settings_;
    MainThread& main_;

    KnockCalib phase_;
    double quietStart_ = 0;
    double noise_ = 0;
    std::vector<double> peaks_;
    double deadline_ = 0;

    // Pending returns to idle after `done`; each acts only on a phase that is still `done`.
    struct PendingReturn;
    std::vector<std::shared_ptr<PendingReturn>> pending_;
    std::shared_ptr<KnockCalibration*> self_;
};

}  // namespace varrelin

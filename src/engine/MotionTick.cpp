/*
 * Takes one sensor snapshot per tick and derives everything else from its peak: the history, the
 * noise floor, the adaptive threshold and the input for calibration. Display work is skipped while
 * the window is hidden, but threshold and calibration go on. One tick counter spaces out the
 * slower jobs.
 */
#include "engine/MotionTick.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"

namespace varrelin {

MotionTick::MotionTick(MotionReadout& sensor, MotionFeed& feed, KnockCalibration& calibration,
                       const Settings& settings, const Clock& clock, WindowVisibility& window,
                       Hooks hooks)
    : sensor_(sensor),
      feed_(feed),
      calibration_(calibration),
      settings_(settings),
      clock_(clock),
      window_(window),
      hooks_(std::move(hooks)) {}

double MotionTick::rounded(double x, int places) {
    const double f = std::pow(10.0, places);
    return std::round(x * f) / f;
}

void MotionTick::tick() {
    const MotionSnapshot snap = sensor_.takeSnapshot();
    const double p = snap.peak;

    // One value out and one in keeps the history at its fixed length, oldest first.
    history_.erase(history_.begin());
    history_.push_back(p);

    // Samples per tick times 20 ticks gives a rate per second, smoothed from zero: 40 samples mean
    // 800 Hz, of which the first tick shows 40.
    rateHz_ = 0.95 * rateHz_ + 0.05 * (snap.samples * 20.0);

    const bool visible = window_.cached();
    if (visible) {
        feed_.renderSparks(history_, sensor_.threshold());
        if (lidTick_ % 10 == 0) {
            const Vec3 g{rounded(snap.gravity.x, 2), rounded(snap.gravity.y, 2),
                         rounded(snap.gravity.z, 2)};
            if (g != feed_.gravity()) feed_.setGravity(g);
            const double rate = std::round(rateHz_ / 10) * 10;
            if (rate != feed_.rateHz()) feed_.setRateHz(rate);
            const bool available = sensor_.available();
            if (available != feed_.available()) feed_.setAvailable(available);
        }
    }

    const double knockThreshold = settings_.knockThreshold;
    // Peaks at or above the setting count as knocks and must not raise the floor. A floor of 0.003
    // and a peak of 0.008 give 0.0031.
    if (p < knockThreshold) noiseFloor_ = 0.98 * noiseFloor_ + 0.02 * p;

    const auto& phase = calibration_.phase();
    // In the other phases the calibration has set the threshold itself; overwriting it would let
    // knocks through during quiet.
    if (phase.is(KnockCalib::Kind::idle) || phase.is(KnockCalib::Kind::done)) {
        sensor_.setThreshold(std::max({knockThreshold, 4 * noiseFloor_, Settings::minKnock}));
    }

    const int l = ++lidTick_;
    // True on the first tick and then every 100th, which is every 5 s.
    if (l % 100 == 1) {
        window_.refresh();
        if (hooks_.log) {
            hooks_.log(format("motion available=%d rate=%.0fHz noise=%.4f g threshold=%.4f g",
                              sensor_.available() ? 1 : 0, rateHz_, noiseFloor_,
                              sensor_.threshold()));
        }
        // Taken even without a log, because reading the figures also resets the dropped-frame
        // count.
        const TimingFigures f =
            hooks_.takeTimingFigures ? hooks_.takeTimingFigures() : TimingFigures{};
        if (hooks_.log) {
            hooks_.log(
                format("timing fps=%.1f vision=%.1fms queue=%.1fms handle=%.1fms "
                       "dropped=%d accessibility=%d tremor=±%.1fpx leash=%.1fpx gain=%.0f",
                       f.fps, f.visionMs, f.queueMs, f.handleMs, f.droppedFrames,
                       f.accessibility ? 1 : 0, f.jitterPx, f.leashRadius, f.mapGain));
        }
    }

    if (visible && l % 10 == 0) {
        const std::optional<int> angle = sensor_.lidAngle();
        if (angle != feed_.lidAngle()) feed_.setLidAngle(angle);
    }

    calibration_.advance(p, clock_.now());
}

}  // namespace varrelin

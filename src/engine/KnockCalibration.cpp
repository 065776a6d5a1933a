/*
 * Turns a few taps into a knock threshold by stepping one phase value from quiet to tapping and
 * then to done or failed. Two callers drive it: the motion tick calls advance, which measures
 * noise and watches the deadline, while each knock during tapping goes to collectTap. Sensor
 * threshold and phase change together, so the sensor is deaf in quiet, sensitive in tapping and
 * back on a stored value afterwards. A timer ends the done phase.
 */
#include "engine/KnockCalibration.h"

#include <algorithm>

namespace varrelin {

struct KnockCalibration::PendingReturn {
    std::unique_ptr<RepeatingTimer> timer;
    int fires = 0;
    bool finished = false;
};

KnockCalibration::KnockCalibration(MotionReadout& sensor, MotionFeed& feed, Settings& settings,
                                   MainThread& mainThread)
    : sensor_(sensor),
      feed_(feed),
      settings_(settings),
      main_(mainThread),
      self_(std::make_shared<KnockCalibration*>(this)) {}

KnockCalibration::~KnockCalibration() = default;

void KnockCalibration::setPhase(KnockCalib phase) {
    phase_ = std::move(phase);
    feed_.setKnockCalib(phase_);
}

void KnockCalibration::start(double now) {
    noise_ = 0;
    peaks_.clear();
    quietStart_ = now;
    sensor_.setThreshold(silentThreshold);
    setPhase(KnockCalib::quiet(0));
}

void KnockCalibration::cancel() {
    sensor_.setThreshold(settings_.knockThreshold);
    setPhase(KnockCalib::idle());
}

double KnockCalibration::thresholdFor(const std::vector<double>& peaks, double noise) {
    const double lightest = peaks.empty() ? 0 : *std::min_element(peaks.begin(), peaks.end());
    return std::max({lightest * 0.5, noise * 3, Settings::minKnock});
}

// Does not check the phase itself: KnockClick calls it only while tapping. A tap does not extend
// the deadline set when tapping began.
std::optional<double> KnockCalibration::collectTap(double g) {
    peaks_.push_back(g);
    feed_.setLastKnock(std::chrono::system_clock::now());
    if (int(peaks_.size()) < tapsNeeded) {
        setPhase(KnockCalib::tapping(int(peaks_.size())));
        return std::nullopt;
    }
    const double t = thresholdFor(peaks_, noise_);
    setPhase(KnockCalib::done(t));
    // The setting's own effect leaves the sensor alone while the phase is not idle.
    settings_.set(settings_.knockThreshold, t);
    sensor_.setThreshold(t);
    scheduleReturnToIdle();
    return t;
}

void KnockCalibration::scheduleReturnToIdle() {
    // Finished entries are dropped here and not in their own callback, which would destroy the
    // timer while its function is still running.
    std::erase_if(pending_, [](const auto& p) { return p->finished; });
    auto pending = std::make_shared<PendingReturn>();
    // The entry owns the timer and the timer owns the callback, so a strong pointer in the
    // callback would keep the entry alive for good.
    std::weak_ptr<KnockCalibration*> weak = self_;
    std::weak_ptr<PendingReturn> weakPending = pending;
    // A repeating timer fires once at once and then every interval: the second fire is the
    // one due `doneSeconds` from now.
    pending->timer = main_.makeTimer(doneSeconds, [weak, weakPending] {
        auto self = weak.lock();
        auto p = weakPending.lock();
        if (!self || !p || p->finished) return;
        if (++p->fires < 2) return;
        p->finished = true;
        p->timer->suspend();
        KnockCalibration& kc = **self;
        if (kc.phase_.is(KnockCalib::Kind::done)) kc.setPhase(KnockCalib::idle());
    });
    pending->timer->resume();
    pending_.push_back(std::move(pending));
}

void KnockCalibration::advance(double peak, double t) {
    switch (phase_.kind) {
        case KnockCalib::Kind::quiet: {
            noise_ = std::max(noise_, peak);
            const double f = (t - quietStart_) / quietSeconds;
            // Fraction of the quiet time that has passed: 0.75 s after the start gives 0.5.
            if (f < 1) {
                setPhase(KnockCalib::quiet(f));
            } else {
                // Noise of 0.004 gives 0.012 here; noise of 0.001 would give 0.003, so the floor
                // of 0.006 applies.
                sensor_.setThreshold(std::max(noise_ * 3, 0.006));
                deadline_ = t + tapSeconds;
                setPhase(KnockCalib::tapping(0));
            }
            break;
        }
        case KnockCalib::Kind::tapping:
            if (t > deadline_) {
                sensor_.setThreshold(settings_.knockThreshold);
                setPhase(KnockCalib::failed(noTapsMessage));
            }
            break;
        case KnockCalib::Kind::idle:
        case KnockCalib::Kind::done:
        case KnockCalib::Kind::failed:
            break;
    }
}

void KnockCalibration::knockThresholdChanged(double value) {
    if (phase_.is(KnockCalib::Kind::idle)) sensor_.setThreshold(value);
}

}  // namespace varrelin

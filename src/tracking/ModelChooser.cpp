/*
 * Picks the lite or full hand models and words the log line for each choice. choose settles a
 * fixed quality at once or opens the lite phase; detected then averages one-hand frames and moves
 * from lite to full to decided, or straight from lite to decided. A returned Step is a request the
 * caller has to carry out, and refused takes its answer when a switch fails. The sums belong to
 * one phase, so startPhase clears them at each change.
 */
#include "tracking/ModelChooser.h"

#include "common/Format.h"

namespace varrelin {

const char* modelSetName(ModelSet set) {
    return set == ModelSet::full ? "full" : "lite";
}

void ModelChooser::startPhase(Phase phase) {
    phase_ = phase;
    seen_ = 0;
    measured_ = 0;
    cpuSum_ = 0;
    fpsSum_ = 0;
}

ModelChooser::Step ModelChooser::choose(TrackingQuality quality, ModelSet running) {
    quality_ = quality;
    switch (quality) {
        case TrackingQuality::fast:
            startPhase(Phase::decided);
            return {ModelSet::lite, "tracking models: lite (tracking quality fast)"};
        case TrackingQuality::accurate:
            startPhase(Phase::decided);
            return {ModelSet::full, "tracking models: full (tracking quality accurate)"};
        case TrackingQuality::automatic:
            break;
    }
    startPhase(Phase::lite);
    return {running == ModelSet::lite ? std::nullopt : std::optional(ModelSet::lite),
            "tracking models: lite while tracking quality auto measures what one tracked hand "
            "costs"};
}

ModelChooser::Step ModelChooser::detected(int hands, double cpuSeconds, double fps) {
    // Written as !(fps > 0) so that NaN is turned away along with zero and negative rates.
    if (!measuring() || hands != 1 || !(fps > 0)) return {};
    // Warm-up frames count in seen_ alone: with 3 passed over and 30 measured, the 33rd one-hand
    // frame ends a phase.
    if (++seen_ <= warmUpFrames) return {};
    cpuSum_ += cpuSeconds;
    fpsSum_ += fps;
    if (++measured_ < sampleFrames) return {};

    const double ms = 1000 * cpuSum_ / measured_;
    const double rate = fpsSum_ / measured_;
    const double share = ms / 1000 * rate;
    // Worded before startPhase runs, since it names the models by phase_. Example: 8 ms at 30 fps
    // gives 0.008 * 30 = 0.24, shown as 24 % and over the 0.2 limit.
    const std::string cost =
        format("one tracked hand costs %.1f ms with the %s models, %.0f %% of a core at %.0f fps",
               ms, phase_ == Phase::full ? "full" : "lite", 100 * share, rate);
    if (phase_ == Phase::lite) {
        liteMs_ = ms;
        if (share >= coreShare) {
            startPhase(Phase::decided);
            return {std::nullopt, "tracking models: lite (tracking quality auto: " + cost +
                                      "; the full models would cost more)"};
        }
        startPhase(Phase::full);
        return {ModelSet::full, "tracking quality auto: " + cost + "; measuring the full models"};
    }
    startPhase(Phase::decided);
    if (share < coreShare) {
        return {std::nullopt, format("tracking models: full (tracking quality auto: %s, under "
                                     "%.0f %%; lite %.1f ms)",
                                     cost.c_str(), 100 * coreShare, liteMs_)};
    }
    return {ModelSet::lite,
            format("tracking models: lite (tracking quality auto: %s, %.0f %% or more)",
                   cost.c_str(), 100 * coreShare)};
}

ModelChooser::Step ModelChooser::refused(ModelSet wanted, const std::string& reason) {
    startPhase(Phase::decided);
    return {std::nullopt, format("tracking models: %s stay, the %s models cannot run%s%s",
                                 wanted == ModelSet::full ? "lite" : "full", modelSetName(wanted),
                                 reason.empty() ? "" : ": ", reason.c_str())};
}

}  // namespace varrelin

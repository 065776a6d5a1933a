/*
 * Plays a video or a recording, together with the knocks, into a booted rig. play() goes through
 * images or lines one at a time, runs the knocks that are due, then gives an image to the rig or a
 * line to step(), which picks the engine call by the line's type. Recorded times get kClockOffset
 * added on their way to the rig's clock. Apart from a glide tick, which carries its time along, a
 * step advances the rig to the line's time before it changes the engine.
 */
#include "RunLoop.h"

#include <cmath>
#include <limits>
#include <string>

#include "Printer.h"
#include "RunEngine.h"
#include "StopSignal.h"
#include "mapping/CalibrationData.h"

namespace varrelin::replay {

namespace {

// One line after the header, at its time on the rig's clock. Fails when the engine cannot take it.
Result<void> step(EngineRig& rig, const RecordedEvent& e, const PlayTargets& targets) {
    const double t = kClockOffset + e.t;
    Engine& engine = *rig.engine;
    // The branch is chosen at compile time, so a new line type without a branch here would still
    // compile and do nothing.
    return std::visit(
        [&](const auto& w) -> Result<void> {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, RecordedFrame>) {
                rig.advanceTo(t);
                // An older saved recording says on each frame whether touch control was on.
                if (w.control && *w.control != engine.control().controlEnabled) {
                    // Switched before the frame goes in, so the frame meets the state it was
                    // recorded under. The comparison comes after advanceTo, which may itself
                    // change the state.
                    rig.setControl(*w.control);
                }
                rig.frame(w.hands, t, std::nullopt, Size{w.width, w.height});
            } else if constexpr (std::is_same_v<W, GlideTick>) {
                rig.glideTick(t);
            } else if constexpr (std::is_same_v<W, ControlSwitched>) {
                rig.advanceTo(t);
                rig.setControl(w.on);
            } else if constexpr (std::is_same_v<W, KnockFelt>) {
                // The line has two times: when the knock was felt and when the engine got it. On a
                // line at 5.00, felt 4.98 is accepted and 5.02 is refused.
                if (w.felt > e.t) return Failure{"a knock reaches the engine before it is felt"};
                rig.advanceTo(t);
                engine.knockReachedEngine(kClockOffset + w.felt, w.g);
                rig.settle();
            } else if constexpr (std::is_same_v<W, CalibrationCollecting>) {
                rig.advanceTo(t);
                engine.calibrationTakesFrames(w.on);
                rig.settle();
            } else if constexpr (std::is_same_v<W, CalibrationInstalled>) {
                // Stays empty when the line has no record, and is then set as no calibration.
                // Decoding comes before advanceTo, so an unreadable record fails without moving
                // the clock.
                std::optional<CalibrationData> record;
                if (w.record) {
                    record = decodeCalibration(*w.record);
                    if (!record) return Failure{"the calibration record is not readable"};
                }
                rig.advanceTo(t);
                engine.calibration().set(std::move(record));
                rig.settle();
            } else if constexpr (std::is_same_v<W, SettingsChanged>) {
                rig.advanceTo(t);
                for (const auto& [key, value] : w.values) {
                    // One this version does not know changes nothing; numbers are brought into
                    // their ranges.
                    engine.settings().setByKey(key, settingText(value));
                }
                rig.settle();
            } else if constexpr (std::is_same_v<W, KeyPressed>) {
                rig.advanceTo(t);
                // The key's own time is passed on, not the line's, as the two can differ.
                if (targets.keyboard) targets.keyboard->pressedAt(kClockOffset + w.at);
            } else if constexpr (std::is_same_v<W, PointerUsed>) {
                rig.advanceTo(t);
                engine.userPointerEvent(kClockOffset + w.at, false);
            } else if constexpr (std::is_same_v<W, TrustChanged>) {
                rig.advanceTo(t);
                engine.control().accessibility = w.trusted;
            } else if constexpr (std::is_same_v<W, DisplayChanged>) {
                rig.advanceTo(t);
                // Changed before the engine is told, so the new values are in place when it
                // reacts.
                if (targets.display) targets.display->set(w.display);
                engine.screenParametersChanged();
                rig.settle();
            }
            return {};
        },
        e.what);
}

}  // namespace

Result<void> play(EngineRig& rig, RunInputs& inputs, const std::string& path,
                  const PlayTargets& targets, const PlayLimits& limits) {
    const auto& knocks = inputs.knocks;
    size_t nextKnock = 0;
    // Plays the knocks up to and including t and remembers where it stopped: with knocks at 1.0
    // and 2.5, a call with 2.0 plays the first and leaves the second. It ends at the first later
    // knock, so the list must be in time order.
    const auto knocksUntil = [&](double t) {
        for (; nextKnock < knocks.size() && knocks[nextKnock].t <= t && !stopRequested();
             ++nextKnock) {
            rig.knock(knocks[nextKnock].g, kClockOffset + knocks[nextKnock].t);
        }
    };

    // Means that nothing has played yet. It lies below any real time, so the first line passes the
    // order check, and it is tested again at the end.
    double lastT = -1e300;
#ifdef VARRELIN_HAVE_VISION
    if (inputs.video) {
        while (auto image = inputs.video->next()) {
            if (stopRequested()) return {};
            lastT = inputs.video->time();
            // Comes before the image, so a knock at the same time goes in first.
            knocksUntil(lastT);
            rig.capture(*image, kClockOffset + lastT);
        }
    }
#endif
    if (auto& reader = inputs.reader) {
        if (const RecordingHeader* h = inputs.header()) {
            // The state the application's engine was in at the first line.
            if (h->keyDown && targets.keyboard)
                targets.keyboard->pressedAt(kClockOffset + *h->keyDown);
            if (h->pointer) rig.engine->userPointerEvent(kClockOffset + *h->pointer, false);
            if (h->calibrating) {
                rig.engine->calibrationTakesFrames(true);
                rig.settle();
            }
        }
        std::optional<double> firstT;
        // Starts with the event loadInputs read ahead. A failed Result means an unreadable line,
        // reported after the loop; an empty optional means the recording has ended.
        Result<std::optional<RecordedEvent>> next = std::move(inputs.firstEvent);
        for (; next && *next; next = reader->nextEvent()) {
            // A stop counts as success and skips the glide's rest below; the caller still shuts
            // the rig down.
            if (stopRequested()) return {};
            const auto& event = **next;
            const std::string where = path + ": line " + std::to_string(reader->lineNumber());
            if (event.t < lastT) return Failure{where + ": times must never go back"};
            if (!firstT) firstT = event.t;
            // Counted from the first line, not from zero: with a span of 2 and a first line at 10,
            // a line at 12 plays and one at 12.5 ends the loop.
            if (event.t - *firstT > limits.span) break;
            lastT = event.t;
            knocksUntil(event.t);
            if (const auto done = step(rig, event, targets); !done) {
                return Failure{where + ": " + done.message()};
            }
        }
        if (!next) return Failure{path + ": " + next.message()};
    }
    // Plays the knocks that come after the last image or line, or the whole list when there was
    // neither.
    knocksUntil(std::numeric_limits<double>::infinity());
    // Let the glide come to rest.
    if (lastT > -1e300 || !knocks.empty()) rig.advanceTo(rig.clock.now() + 0.25);
    return {};
}

}  // namespace varrelin::replay

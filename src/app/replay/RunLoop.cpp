/*
 * Drives the rig through a whole run on the replay's time line. Each image or frame first releases
 * the knocks that are due by its time and is then handed over itself, with kClockOffset added to
 * every time the rig sees. Knocks later than the last frame follow at the end.
 */
#include "RunLoop.h"

#include <cmath>
#include <limits>
#include <string>

#include "Printer.h"

namespace varrelin::replay {

Result<void> play(EngineRig& rig, RunInputs& inputs, const std::string& path) {
    const auto& knocks = inputs.knocks;
    size_t nextKnock = 0;
    // The index only moves forward, so the knocks must be sorted by time. With frames at 1.0 and
    // 1.1, a knock at 1.05 goes in just before the second frame, and one at exactly 1.1 does too.
    const auto knocksUntil = [&](double t) {
        for (; nextKnock < knocks.size() && knocks[nextKnock].t <= t; ++nextKnock) {
            rig.knock(knocks[nextKnock].g, kClockOffset + knocks[nextKnock].t);
        }
    };

    // Lies below any real frame time, so the first frame passes the order check; it also marks
    // that nothing has been played.
    double lastT = -1e300;
#ifdef VARRELIN_HAVE_TRACKING
    if (inputs.video) {
        while (auto image = inputs.video->next()) {
            lastT = inputs.video->time();
            knocksUntil(lastT);
            rig.capture(*image, kClockOffset + lastT);
        }
    }
#endif
    if (auto& reader = inputs.reader) {
        // The first frame was already taken from the reader during loading, so the loop starts
        // with it and reads on from the second.
        Result<std::optional<RecordedFrame>> next = std::move(inputs.firstFrame);
        for (; next && *next; next = reader->next()) {
            const auto& frame = *next;
            // NaN compares false with everything and would slip past the order check alone. Equal
            // times are allowed.
            if (!std::isfinite(frame->t) || frame->t < lastT) {
                return Failure{path + ": line " + std::to_string(reader->lineNumber()) +
                               ": frame times must be finite and never go back"};
            }
            lastT = frame->t;
            knocksUntil(frame->t);
            // The clock moves first, so that a control switch and the frame itself both happen at
            // the frame's time.
            rig.advanceTo(kClockOffset + frame->t);
            // A saved recording says when touch control was switched.
            if (frame->control && *frame->control != rig.engine->control().controlEnabled) {
                rig.setControl(*frame->control);
            }
            rig.frame(frame->hands, kClockOffset + frame->t, std::nullopt,
                      Size{frame->width, frame->height});
        }
        // The loop ends in the same way at the end of the recording and at an unreadable line;
        // only the latter leaves a failure here.
        if (!next) return Failure{path + ": " + next.message()};
    }
    knocksUntil(std::numeric_limits<double>::infinity());
    // Let the glide come to rest.
    if (lastT > -1e300 || !knocks.empty()) rig.advanceTo(rig.clock.now() + 0.25);
    return {};
}

}  // namespace varrelin::replay

/*
 * Puts a replay's engine together and gives it the run's settings. The rig gets plain pointers to
 * the picked desktop services, the clock and the store, so these have to outlive it, while the
 * detector is moved out of the inputs. Once the rig exists, the recording header's settings go in
 * ahead of the command line's, so for a key named in both the command line has the last word.
 */
#include "RunEngine.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace varrelin::replay {

std::unique_ptr<EngineRig> buildRig(const RunOptions& options, RunBackends& backends,
                                    RunInputs& inputs, ManualClock& clock, SettingsStore& store,
                                    std::function<void()> afterMainTasks) {
    // Snapping queries run in step with the frames, so a query's answer is there for the next one.
    return std::make_unique<EngineRig>(
        RigServices{
            .desktop = *backends.desktop,
            .clock = &clock,
            .store = &store,
            .userInput = backends.userInput,
            .accessibility = backends.accessibility,
            .inputMonitor = backends.inputMonitor,
            .log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
            .detector = std::move(inputs.detector),
        },
        RigOptions{
            .screen = backends.screen,
            .trusted = options.trusted,
            .settleSnapping = true,
#ifdef VARRELIN_HAVE_PLATFORM
            .pace =
                [pacer = backends.pacer.get()](double t) {
                    // The pointer is captured by value: moving the backends later does no harm,
                    // but the pacer itself must live as long as the rig. Without a pacer the step
                    // returns at once and the replay does not wait for the wall clock.
                    if (pacer) pacer->waitFor(t);
                },
#endif
            .afterMainTasks = std::move(afterMainTasks),
        });
}

Result<void> applySettings(Engine& engine, const RunInputs& inputs, const RunOptions& options) {
    if (inputs.reader && inputs.reader->header()) {
        for (const auto& [key, value] : inputs.reader->header()->settings) {
            // Settings are set from text, so numbers go through the JSON writer, which keeps
            // enough digits to read back the same double and does not depend on the locale: 0.25
            // becomes "0.25" and 2 becomes "2.0".
            const std::string text = std::holds_alternative<bool>(value)
                                         ? (std::get<bool>(value) ? "true" : "false")
                                         : nlohmann::ordered_json(std::get<double>(value)).dump();
            // A setting this version does not know changes nothing here.
            if (!engine.settings().setByKey(key, text)) {
                std::fprintf(stderr, "run: %s: header setting \"%s\" ignored\n",
                             options.path.c_str(), key.c_str());
            }
        }
    }
    // Applied in the order given, so a later --set of the same key wins. A failure leaves the
    // earlier ones applied.
    for (const auto& [key, value] : options.sets) {
        if (!engine.settings().setByKey(key, value)) {
            return Failure{"--set: unknown setting \"" + key + "\" or unfit value \"" + value +
                           "\""};
        }
    }
    return {};
}

}  // namespace varrelin::replay

/*
 * Builds the engine's rig from the picked services and inputs, and sets the engine's settings.
 * buildRig moves the detector out of the inputs and passes the clock, store, display, keyboard and
 * pacer by address, so these must outlive the rig. applySettings takes the header's settings first
 * and the --set pairs after them, which gives the command line the last word. The two are treated
 * differently: a header value is clamped or skipped, while a bad --set fails.
 */
#include "RunEngine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace varrelin::replay {

namespace {

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string rangeText(const SettingRange& r) {
    return number(r.min) + " to " + number(r.max);
}

// Reads the current values, so after a clamping setByKey it gives the number now in use. A bool or
// an absent key gives an empty text.
std::string valueText(const Settings& settings, const std::string& key) {
    for (const auto& [k, v] : settings.values()) {
        if (k == key) return std::holds_alternative<bool>(v) ? "" : number(std::get<double>(v));
    }
    return "";
}

}  // namespace

std::unique_ptr<EngineRig> buildRig(const RunOptions& options, RunBackends& backends,
                                    RunInputs& inputs, ManualClock& clock, SettingsStore& store,
                                    const DisplayInfo& display, const UserInput& keyboard,
                                    std::function<void()> afterMainTasks, bool log) {
    // When the recording has the ticks, play() feeds them as GlideTick lines, so the engine's
    // timers are turned off below; otherwise the glide would be ticked from both sides.
    const bool recordedTicks = inputs.header() && inputs.header()->glideTicks;
    // Snapping queries run in step with the frames, so a query's answer is there for the next one.
    return std::make_unique<EngineRig>(
        RigServices{
            .desktop = *backends.desktop,
            .clock = &clock,
            .store = &store,
            .display = &display,
            .userInput = &keyboard,
            .accessibility = backends.accessibility,
            .inputMonitor = backends.inputMonitor,
            .log =
                [log](const std::string& line) {
                    if (log) std::fprintf(stderr, "%s\n", line.c_str());
                },
            .detector = std::move(inputs.detector),
        },
        RigOptions{
            .screen = backends.screen,
            .trusted = options.trusted,
            .settleSnapping = true,
            .engineTimers = !recordedTicks,
#ifdef VARRELIN_HAVE_PLATFORM
            .pace =
                [pacer = backends.pacer.get()](double t) {
                    // Without a live desktop pacer is null, and the replay runs through without
                    // waiting for wall-clock time.
                    if (pacer) pacer->waitFor(t);
                },
#endif
            .afterMainTasks = std::move(afterMainTasks),
        });
}

std::string settingText(const std::variant<double, bool>& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    // JSON text has enough digits to read the same double back: 1 becomes "1.0" and 0.35 stays
    // "0.35".
    return nlohmann::ordered_json(std::get<double>(value)).dump();
}

Result<void> applySettings(Engine& engine, const RunInputs& inputs, const RunOptions& options,
                           bool notes) {
    Settings& settings = engine.settings();
    if (inputs.reader && inputs.reader->header()) {
        for (const auto& [key, value] : inputs.reader->header()->settings) {
            const std::string text = settingText(value);
            switch (settings.setByKey(key, text)) {
                case Settings::ByKey::assigned:
                    break;
                case Settings::ByKey::clamped:
                    // A file may say anything; the engine runs on what the window could set.
                    if (notes)
                        std::fprintf(stderr,
                                     "run: %s: header setting \"%s\" %s is outside %s: %s used\n",
                                     options.path.c_str(), key.c_str(), text.c_str(),
                                     rangeText(*settings.rangeOf(key)).c_str(),
                                     valueText(settings, key).c_str());
                    break;
                case Settings::ByKey::unknownKey:
                case Settings::ByKey::unfitValue:
                    // A setting this version does not know changes nothing here.
                    if (notes)
                        std::fprintf(stderr, "run: %s: header setting \"%s\" ignored\n",
                                     options.path.c_str(), key.c_str());
                    break;
            }
        }
    }
    // Taken in the order given, so a repeated key ends with its last value. A failure leaves the
    // pairs before it applied.
    for (const auto& [key, value] : options.sets) {
        const auto range = settings.rangeOf(key);
        if (range) {
            // The command line is asked for exactly: a value the window could not set is refused.
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // Tested before setByKey, which would clamp: with a range of 0 to 1, "1.5" is refused
            // here. Text that is empty, infinite or not wholly a number is left for setByKey to
            // judge. The empty test is needed because strtod reads an empty text as 0 with nothing
            // left over.
            if (!value.empty() && *end == '\0' && std::isfinite(v) &&
                (v < range->min || v > range->max)) {
                return Failure{"--set: " + key + " must be " + rangeText(*range) + ", not " +
                               value};
            }
        }
        const auto done = settings.setByKey(key, value);
        if (done == Settings::ByKey::unknownKey) {
            return Failure{"--set: unknown setting \"" + key + "\""};
        }
        if (done == Settings::ByKey::unfitValue) {
            // A key with a range needs a number and one without needs true or false, unless it has
            // named choices. Those are joined as "a, b or c": nothing before the first, " or "
            // before the last, commas between.
            std::string needs = range ? "a number" : "true or false";
            if (const auto names = settings.choicesOf(key)) {
                needs.clear();
                for (size_t i = 0; i < names->size(); ++i)
                    needs += (i == 0 ? "" : i + 1 == names->size() ? " or " : ", ") + (*names)[i];
            }
            return Failure{"--set: " + key + " needs " + needs + ", not \"" + value + "\""};
        }
    }
    return {};
}

}  // namespace varrelin::replay

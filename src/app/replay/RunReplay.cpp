/*
 * Runs a replay from parsed options to an exit code: 0 when it played or was stopped, 2 when it
 * failed. The inputs are loaded first so that the header can complete the options; then the
 * desktop is connected, the rig built, the settings applied, the engine booted and the inputs
 * played. The rig points to locals declared before it, so it is destroyed before them; keep that
 * order.
 */
#include "RunReplay.h"

#include <cstdio>
#include <iostream>

#include "FeedPrinter.h"
#include "Printer.h"
#include "PrintingDesktop.h"
#include "RecordedDesk.h"
#include "RunBackends.h"
#include "RunEngine.h"
#include "RunInputs.h"

namespace varrelin::replay {

namespace {

int fail(const std::string& message, bool quiet) {
    // Flushed first so that events already printed come before the message.
    std::cout.flush();
    if (!quiet) std::fprintf(stderr, "run: %s\n", message.c_str());
    return 2;
}

}  // namespace

int runReplay(const RunOptions& given, std::istream* input, const PlayLimits& limits, bool quiet) {
    auto inputs = loadInputs(given, input);
    if (!inputs) return fail(inputs.message(), quiet);
    const RunOptions options = withHeader(given, *inputs);
    MemorySettingsStore store;
    // Must happen before buildRig, because the engine takes its starting calibration from the
    // store.
    if (inputs->calibration) store.setData("calibration", *inputs->calibration);

    // Starts at the offset play() adds to recorded times, so the recording's time 0 is the clock's
    // start.
    ManualClock clock(kClockOffset);
    const Printer out{clock, options.live()};
    PrintingDesktop printing(out);
    auto backends = pickBackends(options, clock, printing);
    if (!backends) return fail(backends.message(), quiet);

    // Takes the backends' screen, not options.screen, since a Wayland output's size may have
    // replaced it.
    ReplayDisplay display({backends->screen, options.scale, options.doubleClick});
    ReplayKeyboard keyboard(clock, backends->userInput);
    FeedPrinter feedPrinter(out);
    const auto rig = buildRig(
        options, *backends, *inputs, clock, store, display, keyboard,
        [&feedPrinter] { feedPrinter.flush(); }, !quiet);
    // From here on every way out lets go of what the replay holds on the desktop first.
    const auto leave = [&] {
        rig->shutdown();
        backends->stop();
        std::cout.flush();
    };
    if (const auto applied = applySettings(*rig->engine, *inputs, options, !quiet); !applied) {
        return fail(applied.message(), quiet);
    }
    feedPrinter.watch(*rig->engine);

    rig->boot(options.control);
    Result<void> played;
    try {
        played = play(*rig, *inputs, options.path, {&display, &keyboard}, limits);
    } catch (const std::exception& e) {
        // Turned into a Failure so that an exception also passes through leave().
        played = Failure{options.path + ": " + e.what()};
    }
    // Let go of the desktop first, then say what went wrong.
    leave();
    return played ? 0 : fail(played.message(), quiet);
}

}  // namespace varrelin::replay

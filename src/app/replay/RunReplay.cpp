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

int fail(const std::string& message) {
    std::cout.flush();
    std::fprintf(stderr, "run: %s\n", message.c_str());
    return 2;
}

}  // namespace

int runReplay(const RunOptions& given, std::istream* input, const PlayLimits& limits) {
    auto inputs = loadInputs(given, input);
    if (!inputs) return fail(inputs.message());
    const RunOptions options = withHeader(given, *inputs);
    MemorySettingsStore store;
    if (inputs->calibration) store.setData("calibration", *inputs->calibration);

    ManualClock clock(kClockOffset);
    const Printer out{clock, options.live()};
    PrintingDesktop printing(out);
    auto backends = pickBackends(options, clock, printing);
    if (!backends) return fail(backends.message());

    ReplayDisplay display({backends->screen, options.scale, options.doubleClick});
    ReplayKeyboard keyboard(clock, backends->userInput);
    FeedPrinter feedPrinter(out);
    const auto rig = buildRig(options, *backends, *inputs, clock, store, display, keyboard,
                              [&feedPrinter] { feedPrinter.flush(); });
    // From here on every way out lets go of what the replay holds on the desktop first.
    const auto leave = [&](int status) {
        rig->shutdown();
        backends->stop();
        std::cout.flush();
        return status;
    };
    if (const auto applied = applySettings(*rig->engine, *inputs, options); !applied) {
        return fail(applied.message());
    }
    feedPrinter.watch(*rig->engine);

    rig->boot(options.control);
    Result<void> played;
    try {
        played = play(*rig, *inputs, options.path, {&display, &keyboard}, limits);
    } catch (const std::exception& e) {
        played = Failure{options.path + ": " + e.what()};
    }
    if (!played) {
        const int status = leave(2);
        std::fprintf(stderr, "run: %s\n", played.message().c_str());
        return status;
    }
    return leave(0);
}

}  // namespace varrelin::replay

// run: replays a hand recording through the real engine with a manual clock that follows the
// recording, glide ticks every 1/120 s between frames and a desktop that prints what would be
// posted. The same recording always gives the same output.
//
// With --desktop x11 the replay runs at the recording's speed on a real X server: the events are
// posted through XTEST as well, and the user's real pointer events pause hand control as they do
// in the application. --desktop wlroots posts through a wlroots virtual pointer to the Wayland
// compositor at $WAYLAND_DISPLAY instead, on a screen the size of its main output, and
// --desktop gnome through GNOME's remote-desktop interface on the session bus, and --desktop kwin
// through KWin's fake input (granted to varrelin-replay by a desktop file). --accessibility
// atspi lets pointer snapping find the controls of the programs on that desktop.
// --scale F says how many X pixels make one of the engine's points (the device-pixel ratio of a
// scaled screen); 1 unless told.
#include <cstdio>
#include <iostream>

#include "Command.h"
#include "FeedPrinter.h"
#include "Printer.h"
#include "PrintingDesktop.h"
#include "RunBackends.h"
#include "RunEngine.h"
#include "RunInputs.h"
#include "RunLoop.h"
#include "RunOptions.h"

namespace varrelin::replay {

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "run: %s\n", message.c_str());
    return 2;
}

int run(const std::vector<std::string>& args) {
    const auto options = parseRunOptions(args);
    if (!options) return fail(options.message());
    auto inputs = loadInputs(*options);
    if (!inputs) return fail(inputs.message());
    MemorySettingsStore store;
    if (inputs->calibration) store.setData("calibration", *inputs->calibration);

    ManualClock clock(kClockOffset);
    const Printer out{clock, options->live()};
    PrintingDesktop printing(out);
    auto backends = pickBackends(*options, clock, printing);
    if (!backends) return fail(backends.message());

    FeedPrinter feedPrinter(out);
    const auto rig = buildRig(*options, *backends, *inputs, clock, store,
                              [&feedPrinter] { feedPrinter.flush(); });
    if (const auto applied = applySettings(*rig->engine, *inputs, *options); !applied) {
        return fail(applied.message());
    }
    feedPrinter.watch(*rig->engine);

    rig->boot(options->control);
    if (const auto played = play(*rig, *inputs, options->path); !played) {
        std::cout.flush();
        return fail(played.message());
    }
    // Leave as the application would.
    rig->shutdown();
    backends->stop();
    std::cout.flush();
    return 0;
}

const Registration registration{
    {"run",
     "run FILE|VIDEO|- [--screen WxH] [--scale F] [--calibration FILE] [--set KEY=VALUE]... "
     "[--control on|off] [--untrusted] [--knocks FILE] [--desktop x11|wlroots|gnome|kwin|print] "
     "[--accessibility atspi|none]",
     run}};

}  // namespace

}  // namespace varrelin::replay

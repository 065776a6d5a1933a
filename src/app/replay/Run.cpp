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
// scaled screen). A recording saved by the application carries its display (size in points,
// scale, double-click interval), touch control at its start and every step the application's
// engine took (glide ticks, knocks, control switches, calibrations, settings, the user's keys and
// pointer), so that its replay posts what the application posted; --screen, --scale,
// --double-click and --control override the header.
#include <cstdio>

#include "Command.h"
#include "RunOptions.h"
#include "RunReplay.h"
#include "StopSignal.h"

namespace varrelin::replay {

namespace {

int run(const std::vector<std::string>& args) {
    const auto options = parseRunOptions(args);
    if (!options) {
        std::fprintf(stderr, "run: %s\n", options.message().c_str());
        return 2;
    }
    catchStopSignals();
    const int status = runReplay(*options);
    // Interrupted: the button is up; end as the signal would have.
    dieOfStopSignal();
    return status;
}

const Registration registration{
    {"run",
     "run FILE|VIDEO|- [--screen WxH] [--scale F] [--double-click S] [--calibration FILE] "
     "[--set KEY=VALUE]... [--control on|off] [--untrusted] [--knocks FILE] "
     "[--desktop x11|wlroots|gnome|kwin|print] [--accessibility atspi|none]",
     run}};

}  // namespace

}  // namespace varrelin::replay

#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Point.h"
#include "common/Result.h"

namespace varrelin::replay {

// Where the replayed events go besides the printed log.
enum class RunDesktop { print, x11, wlroots, gnome, kwin };

// What `run`'s command line asks for; nothing here has been opened or read yet.
struct RunOptions {
    std::string path;  // a hand recording or a video, "-" for standard input
    // A saved recording's header says what display it was made on; its size, scale and
    // double-click interval are used unless given here. Without either, 1920x1080 at scale 1 with
    // a 0.4 s double click, and a Wayland desktop's output size.
    Size screen{1920, 1080};
    bool screenGiven = false;
    double scale = 1;  // X pixels per engine point
    bool scaleGiven = false;
    double doubleClick = 0.4;  // seconds
    bool doubleClickGiven = false;
    std::optional<std::string> calibrationPath;
    std::vector<std::pair<std::string, std::string>> sets;  // --set KEY=VALUE, in order
    bool control = true;  // a saved recording's header says how it started unless --control does
    bool controlGiven = false;
    bool trusted = true;  // a saved recording's header says unless --untrusted does
    bool trustedGiven = false;
    RunDesktop desktop = RunDesktop::print;
    bool atspi = false;
    std::optional<std::string> knocksPath;

    bool live() const { return desktop != RunDesktop::print; }
};

// Reads the command line; fails with the message for the first argument that is wrong.
Result<RunOptions> parseRunOptions(const std::vector<std::string>& args);

}  // namespace varrelin::replay

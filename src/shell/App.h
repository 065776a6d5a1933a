#pragma once

#include <QString>
#include <optional>
#include <string>

#include "common/Result.h"

namespace varrelin {

struct AppOptions {
    std::optional<std::string> cameraFile;  // a video file instead of the webcam
    std::optional<std::string> handsFile;   // a hand recording instead of the webcam and detector
    std::optional<QString> screenshotsDir;  // render the review pictures there and exit
    std::optional<std::string> recordFile;  // every frame's hands appended there as they come
    bool help = false;
    bool version = false;
    bool toggle = false;      // switch touch control in the running copy (start one if none)
    bool background = false;  // start without showing the window
};

// The options, or why the command line cannot be read.
Result<AppOptions> parseOptions(int argc, char** argv);
std::string usage();

// Whether the window can open here, or why not (no X11 or Wayland session to show it on).
// Checked before the toolkit starts, which would abort without one.
Result<void> desktopToShowOn(int argc, char** argv);
// Where the toolkit will draw through X11 (QT_QPA_PLATFORM or -platform xcb, or no Wayland
// display): whether the X display (-display NAME or DISPLAY) opens. Elsewhere nothing to check.
Result<void> xDisplayOpens(int argc, char** argv);

// Builds the real components, boots the engine and runs the event loop.
int runApplication(int argc, char** argv);

}  // namespace varrelin

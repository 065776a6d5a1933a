/*
 * Turns calibration modes and phases into text and back, and sets up a session's paired tables:
 * entry i of `targets` is drawn, entry i of `mapTargets` is what capture i solves against.
 */
#include "mapping/CalibSession.h"

namespace varrelin {

std::string_view calibModeRaw(CalibMode mode) {
    return mode == CalibMode::aim ? "aim" : "trackpad";
}

std::optional<CalibMode> calibModeFromRaw(std::string_view raw) {
    if (raw == "trackpad") return CalibMode::trackpad;
    if (raw == "aim") return CalibMode::aim;
    return std::nullopt;
}

std::string_view phaseName(Phase::Kind kind) {
    switch (kind) {
        case Phase::Kind::collecting:
            return "collecting";
        case Phase::Kind::flash:
            return "flash";
        case Phase::Kind::done:
            return "done";
        case Phase::Kind::failed:
            return "failed";
    }
    // Reached only by a value outside the enumerators, since each named kind returns above.
    return "collecting";
}

CalibSession CalibSession::make(CalibMode mode) {
    CalibSession s;
    s.mode = mode;
    if (mode == CalibMode::aim) {
        s.targets = {{0.04, 0.06}, {0.96, 0.06}, {0.96, 0.94}, {0.04, 0.94}, {0.5, 0.5}};
        s.mapTargets = s.targets;
    } else {
        // Dots just inside the edges; the user's corners land a little beyond them.
        s.targets = {{0.05, 0.07}, {0.95, 0.07}, {0.95, 0.93}, {0.05, 0.93}};
        // A captured corner maps 2% beyond the screen, so the real edge is reached slightly before
        // the hand gets to that corner.
        s.mapTargets = {{-0.02, -0.02}, {1.02, -0.02}, {1.02, 1.02}, {-0.02, 1.02}};
    }
    return s;
}

std::string CalibSession::corner() const {
    static const char* const aimNames[] = {"top-left corner", "top-right corner",
                                           "bottom-right corner", "bottom-left corner", "centre"};
    static const char* const trackpadNames[] = {"TOP-LEFT", "TOP-RIGHT", "BOTTOM-RIGHT",
                                                "BOTTOM-LEFT", ""};
    // The last capture moves index past the targets: 5 in aim mode stops here, while 4 in trackpad
    // mode picks the blank fifth name.
    if (index < 0 || index > 4) return "";
    return mode == CalibMode::aim ? aimNames[index] : trackpadNames[index];
}

}  // namespace varrelin

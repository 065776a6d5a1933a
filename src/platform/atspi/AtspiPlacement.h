#pragma once

#include <optional>
#include <string>

#include "common/Point.h"

namespace varrelin {

// How a program's AT-SPI extents lie in the desktop's device pixels. Toolkits report them in their
// own logical pixels: GTK 3 with GDK_SCALE=2 and Qt with QT_SCALE_FACTOR=2 give half the X
// pixels; GTK 4 (and native Wayland clients, which cannot know where their window is) give them
// relative to their own window.
struct AtspiPlacement {
    // Whether extents are asked for relative to the window (AT-SPI window coordinates) rather than
    // the screen.
    bool windowRelative = false;
    // Device pixels = origin + extents * scale.
    Point origin;
    double scale = 1;

    Point toDevice(Point a) const { return origin + a * scale; }
    Rect toDevice(const Rect& a) const {
        const Point corner = toDevice(Point{a.x, a.y});
        return {corner.x, corner.y, a.width * scale, a.height * scale};
    }
    Point fromDevice(Point d) const { return (d - origin) * (1 / scale); }
};

// The toolkits whose extents are relative to their window: GTK from 4 on (it warns and answers in
// window coordinates when asked for screen ones, and answers no hit test).
bool atspiWindowRelativeToolkit(const std::string& toolkit, const std::string& version);

// How many device pixels make one of the program's pixels, from the size its window reports
// through AT-SPI and the size the desktop gives it: the common factors (whole and quarter steps)
// when the width comes within 4 % of one, else the measured factor; none when the two frames
// cannot be the same window (no size, or height and width disagree by more than a title bar).
std::optional<double> atspiExtentsScale(const Rect& reported, const Rect& device);

// Where a window's extents lie, given its frame as AT-SPI reports it (`reported`, in the program's
// own pixels: screen or window coordinates) and as the desktop places it (`device`). Screen
// coordinates only scale (the program's screen is the desktop's, in its own pixels; a frame that
// includes the window manager's decorations stays right); window coordinates start at the
// window's corner, with any border the window draws around itself (client-side shadows) split
// evenly. None when the frames do not fit together.
std::optional<AtspiPlacement> atspiPlaceWindow(const Rect& reported, const Rect& device,
                                               bool windowRelative);

// How far a reported window frame, placed, lies from the desktop's frame (sum of the four edge
// distances in device pixels): small for the same window.
double atspiPlacementMismatch(const AtspiPlacement& placement, const Rect& reported,
                              const Rect& device);

}  // namespace varrelin

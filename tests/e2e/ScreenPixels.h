#pragma once

#include <optional>

#include "AppProcess.h"
#include "common/Point.h"

namespace varrelin::test {

// Stores the calibration HandScript writes for, so a played hand points exactly where told.
void storeCalibration(AppProcess& app);

// Where the X pointer is, in the server's pixels.
std::optional<Point> xPointer(Display* d);

// The centre of the ring's coloured pixels (cyan to violet; nothing else on these screens is that
// blue and bright) within `radius` screen pixels of `near`, from the X server's own picture of
// the screen; none when no such pixel is there.
std::optional<Point> ringCentre(Display* d, Point near, int radius);
// The same for the hover ring (white) over the bare root window (black), where nothing else near
// is light.
std::optional<Point> hoverRingCentre(Display* d, Point near, int radius);

}  // namespace varrelin::test

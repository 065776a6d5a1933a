/*
 * Turns each desktop event into one printed line: the recording's time comes first, then the
 * event's own fields are merged in behind it. Nothing reaches a real desktop.
 */
#include "PrintingDesktop.h"

#include "rig/PostedEvents.h"

namespace varrelin::replay {

void PrintingDesktop::postMouse(MouseEventType type, Point p, MouseButton, int clicks) {
    auto j = out_.at();
    j.update(mouseEventJson(type, p, clicks));
    out_.line(j);
}

void PrintingDesktop::postScroll(int32_t pixels) {
    auto j = out_.at();
    j.update(scrollEventJson(pixels));
    out_.line(j);
}

void PrintingDesktop::warp(Point p) {
    auto j = out_.at();
    j.update(warpEventJson(p));
    out_.line(j);
}

}  // namespace varrelin::replay

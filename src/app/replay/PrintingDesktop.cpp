/*
 * Writes desktop events as JSON lines instead of acting on them. The three methods take the same
 * path: out_.at() starts an object with the recording's time, the event's own fields are added,
 * and out_.line() prints it.
 */
#include "PrintingDesktop.h"

namespace varrelin::replay {

namespace {

// 10.006 becomes 1000.6, rounds to 1001 and gives 10.01.
double rounded(double v) {
    return std::round(v * 100) / 100;
}

}  // namespace

// The button is not printed, because the event names already tell left from right. Click counts
// are written for presses and releases only; moves and drags leave the key out.
void PrintingDesktop::postMouse(MouseEventType type, Point p, MouseButton, int clicks) {
    const char* name = "move";
    bool withClicks = true;
    switch (type) {
        case MouseEventType::moved:
            name = "move";
            withClicks = false;
            break;
        case MouseEventType::leftDragged:
            name = "drag";
            withClicks = false;
            break;
        case MouseEventType::leftDown:
            name = "down";
            break;
        case MouseEventType::leftUp:
            name = "up";
            break;
        case MouseEventType::rightDown:
            name = "rightDown";
            break;
        case MouseEventType::rightUp:
            name = "rightUp";
            break;
    }
    auto j = out_.at();
    j["event"] = name;
    j["x"] = rounded(p.x);
    j["y"] = rounded(p.y);
    if (withClicks) j["clicks"] = clicks;
    out_.line(j);
}

void PrintingDesktop::postScroll(int32_t pixels) {
    auto j = out_.at();
    j["event"] = "scroll";
    j["amount"] = pixels;
    out_.line(j);
}

void PrintingDesktop::warp(Point p) {
    auto j = out_.at();
    j["event"] = "warp";
    j["x"] = rounded(p.x);
    j["y"] = rounded(p.y);
    out_.line(j);
}

}  // namespace varrelin::replay

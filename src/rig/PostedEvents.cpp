/*
 * Turns mouse, scroll and warp events into JSON objects and keeps a log of them beside the real
 * desktop. Each posting method calls the desktop first and then writes the matching object, so the
 * log follows the order of the calls.
 */
#include "rig/PostedEvents.h"

#include <cmath>

namespace varrelin {

namespace {

// Halves round away from zero: 812.456 becomes 81245.6, then 81246, then 812.46.
double rounded(double v) {
    return std::round(v * 100) / 100;
}

}  // namespace

nlohmann::ordered_json mouseEventJson(MouseEventType type, Point p, int clicks) {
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
    // The ordered type keeps keys as inserted, so the order of these assignments is the order in
    // the printed line.
    nlohmann::ordered_json j;
    j["event"] = name;
    j["x"] = rounded(p.x);
    j["y"] = rounded(p.y);
    if (withClicks) j["clicks"] = clicks;
    return j;
}

nlohmann::ordered_json scrollEventJson(int32_t pixels) {
    nlohmann::ordered_json j;
    j["event"] = "scroll";
    j["amount"] = pixels;
    return j;
}

nlohmann::ordered_json warpEventJson(Point p) {
    nlohmann::ordered_json j;
    j["event"] = "warp";
    j["x"] = rounded(p.x);
    j["y"] = rounded(p.y);
    return j;
}

void EventLogDesktop::write(const nlohmann::ordered_json& j) {
    // Held for the whole line, so that events written from two threads cannot mix within it.
    std::lock_guard guard(lock_);
    file_ << j.dump() << '\n';
    file_.flush();
}

// The button is passed on but not logged; the event's name already tells left from right.
void EventLogDesktop::postMouse(MouseEventType type, Point p, MouseButton button, int clicks) {
    desktop_.postMouse(type, p, button, clicks);
    write(mouseEventJson(type, p, clicks));
}

void EventLogDesktop::postScroll(int32_t pixels) {
    desktop_.postScroll(pixels);
    write(scrollEventJson(pixels));
}

void EventLogDesktop::warp(Point p) {
    desktop_.warp(p);
    write(warpEventJson(p));
}

}  // namespace varrelin

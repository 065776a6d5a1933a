/*
 * Turns the calls an engine makes on the desktop into a list of PostedEvent records that tests can
 * query. The three posting methods append to one shared vector, so moves, buttons, scrolls and
 * warps keep their relative order. The query methods filter or sum that vector and leave it
 * unchanged.
 */
#include "EngineFakes.h"

namespace varrelin::test {

const char* postedKindName(PostedEvent::Kind kind) {
    switch (kind) {
        case PostedEvent::Kind::move:
            return "move";
        case PostedEvent::Kind::drag:
            return "drag";
        case PostedEvent::Kind::down:
            return "down";
        case PostedEvent::Kind::up:
            return "up";
        case PostedEvent::Kind::rightDown:
            return "rightDown";
        case PostedEvent::Kind::rightUp:
            return "rightUp";
        case PostedEvent::Kind::scroll:
            return "scroll";
        case PostedEvent::Kind::warp:
            return "warp";
    }
    // Reached only for a value outside the enumerators, since each of them returns in the switch.
    return "?";
}

void RecordingDesktop::postMouse(MouseEventType type, Point p, MouseButton button, int clicks) {
    using K = PostedEvent::Kind;
    K kind = K::move;
    switch (type) {
        case MouseEventType::leftDown:
            kind = K::down;
            break;
        case MouseEventType::leftUp:
            kind = K::up;
            break;
        case MouseEventType::rightDown:
            kind = K::rightDown;
            break;
        case MouseEventType::rightUp:
            kind = K::rightUp;
            break;
        case MouseEventType::moved:
            kind = K::move;
            break;
        case MouseEventType::leftDragged:
            kind = K::drag;
            break;
    }
    // A left event on the right button (or the reverse) would be a fault of the caller.
    const bool right = kind == K::rightDown || kind == K::rightUp;
    // A mismatch is still recorded, with clicks set to -1 so that a check on the click count
    // fails. For example, leftDown with the right button compares false with true. Moves and drags
    // count as left here.
    if (right != (button == MouseButton::right)) clicks = -1;
    events.push_back({kind, p, clicks, 0});
}

void RecordingDesktop::postScroll(int32_t pixels) {
    events.push_back({PostedEvent::Kind::scroll, {}, 0, pixels});
}

void RecordingDesktop::warp(Point p) {
    events.push_back({PostedEvent::Kind::warp, p, 0, 0});
}

std::vector<PostedEvent> RecordingDesktop::ofKind(PostedEvent::Kind kind) const {
    std::vector<PostedEvent> out;
    for (const auto& e : events) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

std::vector<PostedEvent> RecordingDesktop::buttons() const {
    std::vector<PostedEvent> out;
    for (const auto& e : events) {
        using K = PostedEvent::Kind;
        // Scrolls pass this filter along with presses and releases.
        if (e.kind != K::move && e.kind != K::drag && e.kind != K::warp) out.push_back(e);
    }
    return out;
}

int RecordingDesktop::scrollSum() const {
    int sum = 0;
    // Amounts are signed, so opposite scrolls cancel: 30 and -10 give 20.
    for (const auto& e : ofKind(PostedEvent::Kind::scroll)) sum += e.amount;
    return sum;
}

}  // namespace varrelin::test

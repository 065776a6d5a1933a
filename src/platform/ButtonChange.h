#pragma once

#include <linux/input-event-codes.h>

#include <optional>

#include "services/DesktopEvents.h"

namespace varrelin {

// The Linux button code a mouse event presses or lets go (BTN_LEFT, BTN_RIGHT), for the
// backends that speak evdev codes; none for moves and drags.
struct ButtonChange {
    int code;
    bool pressed;
};

inline std::optional<ButtonChange> buttonChange(MouseEventType type) {
    switch (type) {
        case MouseEventType::leftDown:
        case MouseEventType::leftUp:
            return ButtonChange{BTN_LEFT, type == MouseEventType::leftDown};
        case MouseEventType::rightDown:
        case MouseEventType::rightUp:
            return ButtonChange{BTN_RIGHT, type == MouseEventType::rightDown};
        case MouseEventType::moved:
        case MouseEventType::leftDragged:
            break;
    }
    return std::nullopt;
}

}  // namespace varrelin

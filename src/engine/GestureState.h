#pragma once

#include <string_view>

namespace varrelin {

// What the hand is doing with the pointer. The raw values appear in the diagnostic log.
enum class GestureState { none, hover, pressing, dragging, scrolling };

inline std::string_view gestureStateName(GestureState s) {
    switch (s) {
        case GestureState::none:
            return "none";
        case GestureState::hover:
            return "hover";
        case GestureState::pressing:
            return "pressing";
        case GestureState::dragging:
            return "dragging";
        case GestureState::scrolling:
            return "scrolling";
    }
    return "none";
}

}  // namespace varrelin

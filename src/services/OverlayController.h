#pragma once

#include <string_view>

#include "common/Point.h"

namespace varrelin {

// The ring's look.
enum class OverlayMode { hover, pressed, scroll };

inline std::string_view overlayModeName(OverlayMode m) {
    switch (m) {
        case OverlayMode::hover:
            return "hover";
        case OverlayMode::pressed:
            return "pressed";
        case OverlayMode::scroll:
            return "scroll";
    }
    return "hover";
}

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kAccentCyan{0.25, 0.85, 0.95, 1.0};
inline constexpr Color kViolet{0.6, 0.5, 1.0, 1.0};

// The ring at the pointer, as the engine drives it. Every call is made on the main thread.
class OverlayController {
  public:
    virtual ~OverlayController() = default;
    // Shows (creating it on first use) or takes off the screen the ring's window.
    virtual void setActive(bool active) = 0;
    // The display configuration changed: refit to the main screen.
    virtual void screenChanged() = 0;
    // Moves, shows or hides the ring; hold 0..1 fills the right-click arc.
    virtual void update(Point p, OverlayMode mode, bool visible, double hold) = 0;
    // One expanding circle at p, marking a click.
    virtual void ripple(Point p, Color color) = 0;
};

// One ring request waiting for the main thread.
struct OverlayRequest {
    Point p;
    OverlayMode mode = OverlayMode::hover;
    bool visible = false;
    double hold = 0;
    friend bool operator==(const OverlayRequest&, const OverlayRequest&) = default;
};

}  // namespace varrelin

#pragma once

#include <memory>
#include <optional>

#include "common/Point.h"

namespace varrelin {

// The control kinds that pointer snapping cares about; everything else is `other`.
enum class AccessibleRole {
    other,
    button,  // push button
    checkBox,
    radioButton,
    popUpButton,         // combo box
    menuButton,          // push button with a menu, toggle button
    menuBarItem,         // menu inside a menu bar
    disclosureTriangle,  // expander
    incrementor,         // spin button
    link,
};

// The desktop's accessibility service: permission, and the controls under a screen point.
// Element calls may block for the service's timeout (50 ms); never call them on the engine queue.
class AccessibilityService {
  public:
    struct Element {
        virtual ~Element() = default;
    };
    using ElementRef = std::shared_ptr<const Element>;

    virtual ~AccessibilityService() = default;
    // Whether we may post input and read other applications' controls.
    virtual bool isTrusted() = 0;
    // The same, after asking the desktop to allow it where it can (e.g. turning its
    // accessibility bus on).
    virtual bool requestTrust() = 0;

    // The deepest element under a screen point, or none.
    virtual ElementRef elementAt(Point p) = 0;
    virtual std::optional<AccessibleRole> role(const Element& e) = 0;
    // The element's frame in screen points, origin top left; none when position or size is missing.
    virtual std::optional<Rect> frame(const Element& e) = 0;
    virtual ElementRef parent(const Element& e) = 0;
};

}  // namespace varrelin

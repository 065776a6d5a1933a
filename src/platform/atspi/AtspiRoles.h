#pragma once

#include <optional>

#include "services/AccessibilityService.h"

namespace varrelin {

// What the role mapping needs to know of an AT-SPI element: its role and a few of its states, and
// its parent's role. Roles and states are libatspi's AtspiRole / AtspiStateType numbers.
struct AtspiRoleFacts {
    int role = 0;
    bool expandable = false;  // ATSPI_STATE_EXPANDABLE
    bool hasPopup = false;    // ATSPI_STATE_HAS_POPUP
    std::optional<int> parentRole;
};

// The control kind of an element, for pointer snapping:
//
//   AT-SPI role (and state)                         kind
//   push button                                     button
//   push button with a pop-up, push button menu     menuButton
//   toggle button                                   menuButton (disclosureTriangle when expandable)
//   check box                                       checkBox
//   radio button                                    radioButton
//   combo box                                       popUpButton
//   menu or menu item whose parent is a menu bar,   menuBarItem
//   menu bar inside a menu bar (Qt Quick's items)
//   table cell, tree item or list item that is      disclosureTriangle
//   expandable (tree expanders)
//   spin button                                     incrementor
//   link                                            link
//   anything else                                   other
AccessibleRole mapAtspiRole(const AtspiRoleFacts& facts);

// Whether the mapping needs the parent's role to decide (menus and menu bars).
bool atspiRoleNeedsParent(int role);

}  // namespace varrelin

/*
 * Reduces AT-SPI roles to the few control kinds used for snapping, from plain facts and without
 * calling libatspi. The caller asks atspiRoleNeedsParent first and fills in parentRole if told to,
 * then calls mapAtspiRole.
 */
#include "platform/atspi/AtspiRoles.h"

#include <atspi/atspi.h>

namespace varrelin {

// Keep these roles in step with the cases that use inMenuBar below: one missing here would arrive
// without a parent role and map to other.
bool atspiRoleNeedsParent(int role) {
    return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_MENU_BAR;
}

AccessibleRole mapAtspiRole(const AtspiRoleFacts& f) {
    // An unknown parent counts as not being a menu bar.
    const bool inMenuBar = f.parentRole && *f.parentRole == ATSPI_ROLE_MENU_BAR;
    switch (f.role) {
        case ATSPI_ROLE_PUSH_BUTTON:
            return f.hasPopup ? AccessibleRole::menuButton : AccessibleRole::button;
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
            return AccessibleRole::menuButton;
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return f.expandable ? AccessibleRole::disclosureTriangle : AccessibleRole::menuButton;
        case ATSPI_ROLE_CHECK_BOX:
            return AccessibleRole::checkBox;
        case ATSPI_ROLE_RADIO_BUTTON:
            return AccessibleRole::radioButton;
        case ATSPI_ROLE_COMBO_BOX:
            return AccessibleRole::popUpButton;
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_MENU_BAR:
            return inMenuBar ? AccessibleRole::menuBarItem : AccessibleRole::other;
        case ATSPI_ROLE_TABLE_CELL:
        case ATSPI_ROLE_TREE_ITEM:
        case ATSPI_ROLE_LIST_ITEM:
            // Ordinary cells and rows give other; only those that can expand act as a disclosure
            // control.
            return f.expandable ? AccessibleRole::disclosureTriangle : AccessibleRole::other;
        case ATSPI_ROLE_SPIN_BUTTON:
            return AccessibleRole::incrementor;
        case ATSPI_ROLE_LINK:
            return AccessibleRole::link;
        default:
            return AccessibleRole::other;
    }
}

}  // namespace varrelin

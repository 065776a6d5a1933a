/*
 * Checks how AT-SPI roles become the control kinds used for snapping, and for which roles the
 * parent has to be known first. Both functions work on plain values, so no accessibility bus or
 * running program is needed.
 */
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/atspi/AtspiRoles.h"

using namespace varrelin;

namespace {

// The defaults describe a plain control whose parent was not looked up, so each case spells out
// just the facts that matter to it.
AtspiRoleFacts facts(int role, bool expandable = false, bool hasPopup = false,
                     std::optional<int> parentRole = std::nullopt) {
    return {role, expandable, hasPopup, parentRole};
}

}  // namespace

TEST(AtspiRoles, MapsTheControlKindsThatSnappingTargets) {
    struct Case {
        const char* what;
        AtspiRoleFacts facts;
        AccessibleRole expected;
    };
    // Several cases share a role and differ in one fact, which shows what decides. A menu item is
    // a menuBarItem under a menu bar but other under a menu or with no known parent; a toggle
    // button is a menuButton until it is expandable, then a disclosureTriangle.
    const Case cases[] = {
        {"push button", facts(ATSPI_ROLE_PUSH_BUTTON), AccessibleRole::button},
        {"push button with a menu", facts(ATSPI_ROLE_PUSH_BUTTON, false, true),
         AccessibleRole::menuButton},
        {"push button menu", facts(ATSPI_ROLE_PUSH_BUTTON_MENU), AccessibleRole::menuButton},
        {"toggle button", facts(ATSPI_ROLE_TOGGLE_BUTTON), AccessibleRole::menuButton},
        {"expander toggle", facts(ATSPI_ROLE_TOGGLE_BUTTON, true),
         AccessibleRole::disclosureTriangle},
        {"check box", facts(ATSPI_ROLE_CHECK_BOX), AccessibleRole::checkBox},
        {"radio button", facts(ATSPI_ROLE_RADIO_BUTTON), AccessibleRole::radioButton},
        {"combo box", facts(ATSPI_ROLE_COMBO_BOX), AccessibleRole::popUpButton},
        {"GTK menu in a menu bar", facts(ATSPI_ROLE_MENU, false, false, ATSPI_ROLE_MENU_BAR),
         AccessibleRole::menuBarItem},
        {"menu item in a menu bar", facts(ATSPI_ROLE_MENU_ITEM, false, false, ATSPI_ROLE_MENU_BAR),
         AccessibleRole::menuBarItem},
        {"Qt Quick menu bar item", facts(ATSPI_ROLE_MENU_BAR, false, false, ATSPI_ROLE_MENU_BAR),
         AccessibleRole::menuBarItem},
        {"menu item in a menu", facts(ATSPI_ROLE_MENU_ITEM, false, false, ATSPI_ROLE_MENU),
         AccessibleRole::other},
        {"the menu bar itself", facts(ATSPI_ROLE_MENU_BAR, false, false, ATSPI_ROLE_FRAME),
         AccessibleRole::other},
        {"menu item, parent unknown", facts(ATSPI_ROLE_MENU_ITEM), AccessibleRole::other},
        {"expandable tree cell", facts(ATSPI_ROLE_TABLE_CELL, true),
         AccessibleRole::disclosureTriangle},
        {"expandable tree item", facts(ATSPI_ROLE_TREE_ITEM, true),
         AccessibleRole::disclosureTriangle},
        {"plain table cell", facts(ATSPI_ROLE_TABLE_CELL), AccessibleRole::other},
        {"spin button", facts(ATSPI_ROLE_SPIN_BUTTON), AccessibleRole::incrementor},
        {"link", facts(ATSPI_ROLE_LINK), AccessibleRole::link},
        {"label", facts(ATSPI_ROLE_LABEL), AccessibleRole::other},
        {"text field", facts(ATSPI_ROLE_ENTRY), AccessibleRole::other},
        {"window", facts(ATSPI_ROLE_FRAME), AccessibleRole::other},
    };
    for (const auto& c : cases) EXPECT_EQ(mapAtspiRole(c.facts), c.expected) << c.what;
}

// Must agree with the table above: if the parent were not asked for on a menu item, it would be
// passed as unknown and an entry of a menu bar would map to other instead of menuBarItem.
TEST(AtspiRoles, AsksForTheParentOnlyForMenus) {
    for (int role : {ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU_BAR})
        EXPECT_TRUE(atspiRoleNeedsParent(role));
    for (int role : {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_LINK})
        EXPECT_FALSE(atspiRoleNeedsParent(role));
}

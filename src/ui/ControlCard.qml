import QtQuick
import QtQuick.Layouts
import Varrelin

// The touch-control switch.
Item {
    id: card
    objectName: "controlCard"
    readonly property bool on: engine.controlEnabled
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.panel
        opacity: card.on ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    }
    GradientRect {
        anchors.fill: parent
        radius: 16
        fillOpacity: card.on ? 0.18 : 0
        Behavior on fillOpacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: card.on ? Theme.alpha(Theme.cyan, 0.5) : Theme.stroke
        Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        RowLayout {
            ColumnLayout {
                spacing: 3
                Text { text: "Touch control"; font.pixelSize: 17; font.bold: true; color: Theme.primaryText }
                Text {
                    objectName: "controlSubtitle"
                    text: card.on ? "Your hand is driving the cursor" : "Preview only — nothing is clicked"
                    font.pixelSize: 12; color: Theme.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            ThemedSwitch {
                objectName: "controlSwitch"
                checked: engine.controlEnabled
                onToggled: engine.controlEnabled = checked
            }
        }
        Label2 {
            objectName: "hotKeyNote"
            readonly property bool warn: engine.hotKeyTaken || engine.hotKeyOffer
            Layout.fillWidth: true
            icon: warn ? "exclamationmark.triangle.fill" : "command"
            text: engine.hotKeyNote !== "" ? engine.hotKeyNote
                : engine.hotKeyTaken
                ? "Ctrl+Alt+T is taken by another program — use this switch or the tray menu"
                : "Ctrl+Alt+T turns it on/off from anywhere"
            size: 11; wrap: true; color: warn ? Theme.warn : Theme.secondaryText
        }
        LinkButton {
            objectName: "hotKeyAdd"
            visible: engine.hotKeyOffer
            text: "Add the Ctrl+Alt+T shortcut to GNOME"
            onClicked: engine.addHotKeyShortcut()
        }
        // Changes that cannot be stored still apply, until Varrelin quits.
        Label2 {
            objectName: "settingsWarning"
            visible: engine.settingsError !== ""
            Layout.fillWidth: true
            icon: "exclamationmark.triangle.fill"
            text: "Settings are not saved \u2014 " + engine.settingsError
                  + ". Changes apply until Varrelin quits; once the folder can be written, the next change saves them all."
            size: 11; wrap: true; color: Theme.warn
        }
        Label2 {
            objectName: "controlWarning"
            visible: card.on && !engine.accessibility
            icon: "exclamationmark.triangle.fill"
            text: "Clicks need Accessibility permission (see Setup)."
            size: 11; color: Theme.warn
        }
    }
}

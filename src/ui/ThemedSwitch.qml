import QtQuick
import QtQuick.Controls.Basic
import Varrelin

// An on/off switch without a visible label, tinted with the accent colour.
Switch {
    id: control
    padding: 0
    implicitWidth: 38
    implicitHeight: 22
    indicator: Rectangle {
        implicitWidth: 38; implicitHeight: 22
        radius: 11
        color: control.checked ? Theme.cyan : Qt.rgba(1, 1, 1, 0.16)
        Behavior on color { ColorAnimation { duration: 150 } }
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2; width: 18; height: 18; radius: 9
            color: "white"
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }
    }
    contentItem: Item {}
}

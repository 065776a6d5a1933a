import QtQuick
import Varrelin

// A thin progress bar of value out of 1.
Rectangle {
    property real value: 0
    property color tint: Theme.cyan
    implicitHeight: 4
    radius: 2
    color: Qt.rgba(1, 1, 1, 0.12)
    Rectangle { width: Math.max(0, Math.min(parent.value, 1)) * parent.width; height: parent.height; radius: 2; color: parent.tint }
}

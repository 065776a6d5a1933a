import QtQuick
import QtQuick.Controls.Basic
import Varrelin

Slider {
    id: control
    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200; implicitHeight: 4
        width: control.availableWidth; height: implicitHeight
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.14)
        Rectangle { width: control.visualPosition * parent.width; height: parent.height; color: Theme.cyan; radius: 2 }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16; implicitHeight: 16; radius: 8
        color: control.pressed ? "#e0e0e0" : "white"
    }
}

import QtQuick
import Varrelin

// The live camera picture with the hand skeleton, small, during calibration.
Item {
    width: 288; height: 162
    Rectangle {  // shadow
        anchors.fill: parent
        anchors.margins: -8
        radius: 22
        color: Qt.rgba(0, 0, 0, 0.33)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "black"
        clip: true
        CameraPreview { objectName: "calibPreview"; anchors.fill: parent; anchors.margins: 2; source: feed }
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.15); border.width: 1
    }
}

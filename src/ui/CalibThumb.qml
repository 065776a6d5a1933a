import QtQuick
import Varrelin

// The live camera picture with the hand skeleton, small, during calibration.
Item {
    id: thumb
    // What lies behind the thumbnail, for its rounded corners.
    property color backdrop: "black"
    width: 288; height: 162
    SoftShadow {
        anchors.fill: parent
        radius: 14; spread: 10; offsetY: 3
        color: "black"; strength: 0.45
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "black"
        clip: true
        CameraPreview { objectName: "calibPreview"; anchors.fill: parent; anchors.margins: 2; source: feed }
        CornerMask { anchors.fill: parent; radius: 14; color: thumb.backdrop }
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.15); border.width: 1
    }
}

import QtQuick
import Varrelin

// The glowing calibration target: breathing glow, ring, hold progress, cross hair, centre dot.
Item {
    id: target
    objectName: "target"
    property real progress: 0
    property bool flash: false
    property bool pulse: false
    width: 130; height: 130
    Component.onCompleted: pulse = true

    Rectangle {
        anchors.centerIn: parent
        width: 130; height: 130; radius: 65
        color: Theme.alpha(Theme.cyan, 0.14)
        scale: target.pulse ? 1.12 : 0.8
        SequentialAnimation on scale {
            running: target.pulse
            loops: Animation.Infinite
            NumberAnimation { from: 0.8; to: 1.12; duration: 900; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.12; to: 0.8; duration: 900; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 70; height: 70; radius: 35
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.22); border.width: 2
    }
    GradientArc {
        id: arc
        objectName: "progressArc"
        anchors.centerIn: parent
        width: 70 + lineWidth; height: width  // a 70-point circle and its line
        lineWidth: 6
        property real shown: Math.min(target.progress, 1)
        Behavior on shown { NumberAnimation { duration: 80; easing.type: Easing.Linear } }
        fraction: shown
    }
    Rectangle { anchors.centerIn: parent; width: 1; height: 26; color: Qt.rgba(1, 1, 1, 0.5) }
    Rectangle { anchors.centerIn: parent; width: 26; height: 1; color: Qt.rgba(1, 1, 1, 0.5) }
    SoftShadow {  // the dot's cyan glow, fading out from the dot
        anchors.centerIn: parent
        width: 12; height: 12
        radius: 6; spread: 10
        color: Theme.cyan; strength: 0.55
    }
    Rectangle {
        objectName: "targetDot"
        anchors.centerIn: parent
        width: 12; height: 12; radius: 6
        color: target.flash ? Theme.good : "white"
    }
}

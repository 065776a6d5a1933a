import QtQuick
import QtQuick.Layouts
import Varrelin

// A capsule with a dot and a short text; the dot glows and pulses while `pulsing`.
Rectangle {
    id: pill
    property string text: ""
    property color tint: "grey"
    property bool pulsing: false
    property bool pulse: false
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Theme.alpha(pill.tint, 0.14)
    border.color: Theme.alpha(pill.tint, 0.3)
    border.width: 1
    Component.onCompleted: pulse = true

    Timer {
        interval: 800
        repeat: true
        running: pill.pulsing
        onTriggered: pill.pulse = !pill.pulse
        onRunningChanged: if (!running) pill.pulse = true
    }
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Item {
            implicitWidth: 7; implicitHeight: 7
            Rectangle {  // the glow
                anchors.centerIn: parent
                width: 15; height: 15; radius: 7.5
                color: Theme.alpha(pill.tint, pill.pulse ? 0.35 : 0)
                Behavior on color { ColorAnimation { duration: 700 } }
            }
            Rectangle { anchors.fill: parent; radius: 3.5; color: pill.tint }
        }
        Text {
            objectName: "pillText"
            text: pill.text
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 0.6
            color: pill.tint
        }
    }
}

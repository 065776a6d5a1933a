import QtQuick
import QtQuick.Layouts
import Varrelin

// How far the pinch has closed: 0 = closed, 1 = open.
Rectangle {
    id: meter
    property real amount: 1
    readonly property bool pinched: amount < 0.05
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.45)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12; anchors.rightMargin: 12
        spacing: 10
        Symbol { name: "hand.pinch"; size: 13 }
        Rectangle {
            id: track
            // The bar gives way when the picture is narrow.
            implicitWidth: 160; implicitHeight: 6; radius: 3
            Layout.fillWidth: true
            Layout.minimumWidth: 60
            color: Qt.rgba(1, 1, 1, 0.15)
            Rectangle {
                visible: meter.pinched
                width: Math.max((1 - meter.amount) * track.width, 8); height: 6; radius: 3
                color: Theme.good
            }
            GradientRect {
                visible: !meter.pinched
                width: Math.max((1 - meter.amount) * track.width, 8); height: 6; radius: 3
            }
        }
        Text {
            objectName: "pinchText"
            text: meter.pinched ? "Pinched" : "Pinch"
            font.pixelSize: 11; font.weight: Font.Medium
            color: Theme.primaryText
        }
    }
}

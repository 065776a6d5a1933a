import QtQuick
import QtQuick.Layouts
import Varrelin

// Per-finger extension bars and the pose, pinch and hold rows.
Rectangle {
    id: readout
    property var m
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 20
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.45)
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 12
        Repeater {
            model: 4
            ColumnLayout {
                spacing: 3
                Layout.alignment: Qt.AlignBottom
                readonly property real ext: readout.m ? readout.m.ext[index] : -1
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 8
                    implicitHeight: Math.max(ext, 0) * 34 + 8
                    radius: 4
                    color: ext < 0 ? Qt.rgba(1, 1, 1, 0.08) : (ext > 0.55 ? Theme.cyan : Qt.rgba(1, 1, 1, 0.25))
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: ["I", "M", "R", "L"][index]
                    font.pixelSize: 9; font.bold: true
                    color: Theme.secondaryText
                }
            }
        }
        ColumnLayout {
            spacing: 6
            Layout.alignment: Qt.AlignBottom
            RowLayout {
                Text { text: "Pose"; font.pixelSize: 10; color: Theme.secondaryText; Layout.preferredWidth: 30 }
                Text { objectName: "poseText"; text: readout.m ? readout.m.pose : ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.primaryText }
            }
            RowLayout {
                Text { text: "Pinch"; font.pixelSize: 10; color: Theme.secondaryText; Layout.preferredWidth: 30 }
                Rectangle {
                    implicitWidth: 90; implicitHeight: 5
                    color: Qt.rgba(1, 1, 1, 0.12)
                    readonly property real pinch: readout.m ? readout.m.pinch : 1
                    readonly property real down: readout.m ? readout.m.down : 0.3
                    Rectangle {
                        width: (1 - Math.min(parent.pinch, 1)) * 90; height: 5
                        color: parent.pinch < parent.down ? Theme.good : Theme.cyan
                    }
                    Rectangle {
                        x: (1 - Math.min(parent.down, 1)) * 90; y: -2
                        width: 1.5; height: 9
                        color: Theme.warn
                    }
                }
            }
            RowLayout {
                visible: readout.m ? readout.m.hold > 0 : false
                Text { text: "Hold"; font.pixelSize: 10; color: Theme.secondaryText; Layout.preferredWidth: 30 }
                ProgressLine { implicitWidth: 90; value: readout.m ? readout.m.hold : 0; tint: Theme.violet }
            }
        }
    }
}

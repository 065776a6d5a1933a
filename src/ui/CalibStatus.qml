import QtQuick
import QtQuick.Layouts
import Varrelin

// A calibration step in progress, with its progress bar and a cancel link.
Rectangle {
    id: status
    property string icon: ""
    property string text: ""
    property real progress: 0
    signal cancel()
    Layout.fillWidth: true
    implicitHeight: col.implicitHeight + 20
    radius: 10
    color: Theme.alpha(Theme.cyan, 0.08)
    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Symbol { name: status.icon; size: 12; color: Theme.cyan; Layout.alignment: Qt.AlignTop }
            Text {
                objectName: "calibStatusText"
                text: status.text
                font.pixelSize: 12; font.weight: Font.Medium
                color: Theme.primaryText
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            LinkButton { text: "Cancel"; Layout.alignment: Qt.AlignTop; onClicked: status.cancel() }
        }
        ProgressLine { objectName: "calibStatusProgress"; Layout.fillWidth: true; value: Math.min(status.progress, 1) }
    }
}

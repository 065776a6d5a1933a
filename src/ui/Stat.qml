import QtQuick
import QtQuick.Layouts
import Varrelin

// A small labelled figure.
Rectangle {
    property string label: ""
    property string value: ""
    Layout.fillWidth: true
    implicitHeight: col.implicitHeight + 16
    implicitWidth: col.implicitWidth + 16
    radius: 9
    color: Qt.rgba(1, 1, 1, 0.04)
    ColumnLayout {
        id: col
        anchors.left: parent.left; anchors.top: parent.top; anchors.margins: 8
        spacing: 2
        Text { text: label; font.pixelSize: 10; color: Theme.secondaryText }
        Text { objectName: "statValue"; text: value; font.pixelSize: 14; color: Theme.primaryText }
    }
}

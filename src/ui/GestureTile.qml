import QtQuick
import QtQuick.Layouts
import Varrelin

Rectangle {
    id: tile
    property string icon: ""
    property string title: ""
    property string detail: ""
    property bool active: false
    property bool enabled_: true
    Layout.fillWidth: true
    Layout.preferredWidth: 100
    property real rowHeight: 0  // the row's tallest tile: every tile takes its height
    Layout.preferredHeight: Math.max(rowHeight, implicitHeight)
    implicitHeight: Math.max(104, col.implicitHeight + 24)
    radius: 12
    color: Theme.panel
    border.width: 1
    border.color: active ? Theme.alpha(Theme.cyan, 0.6) : Theme.stroke
    opacity: enabled_ ? 1 : 0.35
    Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }

    ColumnLayout {
        id: col
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        anchors.margins: 12
        spacing: 6
        Rectangle {
            implicitWidth: 34; implicitHeight: 34; radius: 9
            color: tile.active ? Theme.alpha(Theme.cyan, 0.25) : Qt.rgba(1, 1, 1, 0.06)
            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
            Symbol {
                anchors.centerIn: parent
                name: tile.icon; size: 17; font.weight: Font.Medium
                color: tile.active ? Theme.cyan : Theme.primaryText
            }
        }
        Text { objectName: "tileTitle"; text: tile.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryText; Layout.fillWidth: true; wrapMode: Text.WordWrap }
        Text { text: tile.detail; font.pixelSize: 11; color: Theme.secondaryText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
    }
}

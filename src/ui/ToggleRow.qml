import QtQuick
import QtQuick.Layouts
import Varrelin

RowLayout {
    id: row
    property string icon: ""
    property string title: ""
    property string detail: ""
    property bool on: false
    signal toggled(bool on)
    Layout.fillWidth: true
    spacing: 10
    Symbol { name: row.icon; size: 14; color: Theme.cyan; Layout.preferredWidth: 20; Layout.alignment: Qt.AlignTop }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Text { text: row.title; font.pixelSize: 13; font.weight: Font.Medium; color: Theme.primaryText }
        Text { text: row.detail; font.pixelSize: 11; color: Theme.secondaryText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
    }
    ThemedSwitch {
        objectName: "toggleSwitch"
        checked: row.on
        // Clicking sets `checked` and ends its binding: bind it again, so the switch shows what
        // the change really did (a write that failed leaves it as it was).
        onToggled: {
            row.toggled(checked)
            checked = Qt.binding(() => row.on)
        }
    }
}

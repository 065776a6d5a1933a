import QtQuick
import QtQuick.Layouts
import Varrelin

RowLayout {
    id: row
    property bool ok: false
    property string title: ""
    property string detail: ""
    property string note: ""  // a limit worth knowing, under the detail
    property string button: ""
    signal action()
    Layout.fillWidth: true
    spacing: 10
    Symbol {
        objectName: "setupStatus"
        name: row.ok ? "checkmark.circle.fill" : "circle.dashed"
        size: 18
        color: row.ok ? Theme.good : Theme.warn
    }
    // A plain column: its height follows the detail as wrapped, which a layout's size hints
    // did not, so a long help ran over the row below.
    Column {
        spacing: 1
        Text { text: row.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryText }
        Text {
            objectName: "setupDetail"; text: row.detail; font.pixelSize: 11; color: Theme.secondaryText
            width: Math.min(implicitWidth, 220); wrapMode: Text.WordWrap
        }
        Text {
            objectName: "setupNote"; text: row.note; visible: row.note !== ""
            font.pixelSize: 10; color: Theme.secondaryText
            width: Math.min(implicitWidth, 220); wrapMode: Text.WordWrap
        }
    }
    Item { Layout.fillWidth: true }
    BorderedButton {
        objectName: "setupButton"
        visible: !row.ok && row.button !== ""
        text: row.button
        size: 11
        onClicked: row.action()
    }
}

import QtQuick
import QtQuick.Controls.Basic
import Varrelin

// A plain bordered button, optionally with a symbol; `prominent` fills it with `tint`.
Button {
    id: button
    property string symbol: ""
    property bool prominent: false
    property color tint: Theme.cyan
    property real size: 12
    leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                visible: button.symbol !== ""
                name: button.symbol; size: button.size
                color: button.prominent ? Qt.rgba(0, 0, 0, 0.85) : Theme.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                font.pixelSize: button.size; font.weight: Font.Medium
                color: button.prominent ? Qt.rgba(0, 0, 0, 0.85) : Theme.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 7
        color: button.prominent ? (button.down ? Qt.darker(button.tint, 1.2) : button.tint)
                                : Qt.rgba(1, 1, 1, button.down ? 0.16 : 0.09)
        border.color: button.prominent ? "transparent" : Qt.rgba(1, 1, 1, 0.14)
        border.width: 1
    }
}

import QtQuick
import QtQuick.Layouts
import Varrelin

// A titled panel: icon and upper-case title above the content.
Rectangle {
    id: card
    property string title: ""
    property string icon: ""
    default property alias content: body.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.panel
    border.color: Theme.stroke
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        RowLayout {
            spacing: 8
            Symbol { name: card.icon; size: 12; font.weight: Font.DemiBold; color: Theme.cyan }
            Text {
                objectName: "cardTitle"
                text: card.title.toUpperCase()
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 0.8
                color: Theme.secondaryText
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}

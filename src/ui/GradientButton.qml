import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Varrelin

// The prominent action: icon and title in dark ink on the cyan-to-violet gradient.
Button {
    id: button
    property string symbol: ""
    Layout.fillWidth: true
    padding: 0
    leftPadding: 10; rightPadding: 10; topPadding: 8; bottomPadding: 8
    // Centred, like the bordered buttons it is stacked with.
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol { name: button.symbol; size: 11; color: Qt.rgba(0, 0, 0, 0.85); anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: button.text
                font.pixelSize: 11; font.weight: Font.DemiBold
                color: Qt.rgba(0, 0, 0, 0.85)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: GradientRect { radius: 8; fillOpacity: button.down ? 0.8 : 1 }
}

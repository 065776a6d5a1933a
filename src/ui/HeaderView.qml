import QtQuick
import QtQuick.Layouts
import Varrelin

// App tile, name and tagline, and the LIVE / PREVIEW pill.
RowLayout {
    objectName: "header"
    spacing: 12
    Item {
        objectName: "headerTile"
        implicitWidth: 44; implicitHeight: 44
        SoftShadow {  // cyan glow under the tile
            anchors.fill: parent
            radius: 12; spread: 8; offsetY: 2
            color: Theme.cyan; strength: 0.22
        }
        GradientRect { anchors.fill: parent; radius: 12 }
        Symbol {
            anchors.centerIn: parent
            name: "hand.point.up.left.fill"; size: 20
            font.weight: Font.DemiBold
            color: Qt.rgba(0, 0, 0, 0.8)
        }
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Text {
            objectName: "headerTitle"
            text: "Varrelin"
            font.pixelSize: 24; font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "headerSubtitle"
            text: "Touch-style control for your computer — camera hand tracking + built-in motion sensor"
            font.pixelSize: 12
            color: Theme.secondaryText
            Layout.fillWidth: true
            // At the window's smallest width it takes a second line rather than lose its end.
            wrapMode: Text.WordWrap
        }
    }
    Pill {
        objectName: "headerPill"
        text: engine.controlEnabled ? "LIVE" : "PREVIEW"
        tint: engine.controlEnabled ? Theme.good : "grey"
        pulsing: engine.controlEnabled
    }
}

import QtQuick
import QtQuick.Controls.Basic
import Varrelin

// A text-only button in the accent colour.
Button {
    id: button
    property real size: 11
    padding: 0
    contentItem: Text {
        text: button.text
        font.pixelSize: button.size
        font.underline: button.hovered
        color: Theme.cyan
    }
    background: Item {}
}

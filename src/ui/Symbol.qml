import QtQuick
import Varrelin

// One symbol of the design, drawn from the icon font.
Text {
    property string name: ""
    property real size: 12
    objectName: "symbol"
    text: Theme.glyph(name)
    font.family: Theme.iconFont
    font.pixelSize: Math.round(size * 1.25)
    color: Theme.primaryText
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}

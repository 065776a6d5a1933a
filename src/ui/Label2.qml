import QtQuick
import QtQuick.Layouts
import Varrelin

// A symbol followed by a text, both in one colour.
RowLayout {
    property string icon: ""
    property alias text: label.text
    property real size: 12
    property int weight: Font.Normal
    property color color: Theme.secondaryText
    property bool wrap: false
    spacing: 6
    Symbol { name: parent.icon; size: parent.size; color: parent.color; Layout.alignment: Qt.AlignTop }
    Text {
        id: label
        objectName: "labelText"
        font.pixelSize: parent.size
        font.weight: parent.weight
        color: parent.color
        wrapMode: parent.wrap ? Text.WordWrap : Text.NoWrap
        Layout.fillWidth: parent.wrap
    }
}

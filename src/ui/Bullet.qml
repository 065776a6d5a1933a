import QtQuick
import QtQuick.Layouts
import Varrelin

// One line of an explanatory list; *word* is shown in italics.
RowLayout {
    property string text: ""
    Layout.fillWidth: true
    spacing: 8
    Rectangle { width: 4; height: 4; radius: 2; color: Theme.secondaryText; Layout.alignment: Qt.AlignTop; Layout.topMargin: 6 }
    Text {
        objectName: "bulletText"
        Layout.fillWidth: true
        textFormat: Text.StyledText
        text: parent.text.replace(/\*([^*]+)\*/g, "<i>$1</i>")
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Theme.secondaryText
    }
}

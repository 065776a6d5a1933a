import QtQuick
import QtQuick.Layouts
import Varrelin

ColumnLayout {
    id: row
    property string title: ""
    property real value: 0
    property real from: 0
    property real to: 1
    property string leftLabel: ""
    property string rightLabel: ""
    property string valueText: ""
    signal moved(real value)
    Layout.fillWidth: true
    spacing: 2
    RowLayout {
        Text { text: row.title; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.primaryText }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "sliderValueText"
            visible: row.valueText !== ""
            text: row.valueText
            font.family: "DejaVu Sans Mono"; font.pixelSize: 11
            color: Theme.secondaryText
        }
    }
    ThemedSlider {
        objectName: "slider"
        Layout.fillWidth: true
        from: row.from; to: row.to
        value: row.value
        onMoved: row.moved(value)
    }
    RowLayout {
        Text { text: row.leftLabel; font.pixelSize: 10; color: Theme.tertiaryText }
        Item { Layout.fillWidth: true }
        Text { text: row.rightLabel; font.pixelSize: 10; color: Theme.tertiaryText }
    }
}

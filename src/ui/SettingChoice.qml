import QtQuick
import QtQuick.Layouts
import Varrelin

// A choice setting, by its name: its label and a button per choice, from the table of settings.
RowLayout {
    id: row
    required property string setting
    readonly property var info: engine.settingInfo[setting]
    Layout.fillWidth: true
    Text { text: row.info.label; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.primaryText }
    Item { Layout.fillWidth: true }
    Row {
        objectName: row.setting + "Choice"
        spacing: 4
        Repeater {
            model: row.info.choices
            BorderedButton {
                required property var modelData
                objectName: row.setting + "_" + modelData.name
                text: modelData.label; size: 11
                leftPadding: 9; rightPadding: 9; topPadding: 4; bottomPadding: 4
                prominent: engine[row.setting] === modelData.name
                onClicked: engine[row.setting] = modelData.name
            }
        }
    }
}

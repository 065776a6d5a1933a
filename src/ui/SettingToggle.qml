import QtQuick
import Varrelin

// The switch row of a setting, by its name: the title comes from the table of settings.
ToggleRow {
    required property string setting
    title: engine.settingInfo[setting].label
    on: engine[setting]
    onToggled: (v) => engine[setting] = v
}

import QtQuick
import Varrelin

// The slider row of a number setting, by its name: the label, limits and unit come from the
// table of settings. A logarithmic setting's slider runs from 0 to 1 across its range.
SliderRow {
    id: row
    required property string setting
    readonly property var info: engine.settingInfo[setting]
    title: info.label
    from: info.logarithmic ? 0 : info.min
    to: info.logarithmic ? 1 : info.max
    valueText: info.unit === "" ? "" : engine[setting].toFixed(info.decimals) + info.unit
    value: info.logarithmic ? engine.sliderPosition(setting, engine[setting]) : engine[setting]
    onMoved: (v) => engine[setting] = info.logarithmic ? engine.sliderValue(setting, v) : v
}

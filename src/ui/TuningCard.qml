import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    objectName: "tuningCard"
    title: "Tuning"; icon: "slider.horizontal.3"
    SliderRow {
        objectName: "steadinessSlider"
        title: "Steadiness"; from: 0; to: 1; leftLabel: "Fast"; rightLabel: "Rock steady"
        value: engine.smoothing; onMoved: (v) => engine.smoothing = v
    }
    Text {
        text: "Tremor is measured live and cancelled automatically; this sets how strongly."
        font.pixelSize: 10; color: Theme.tertiaryText
        wrapMode: Text.WordWrap; Layout.fillWidth: true
    }
    SliderRow {
        objectName: "pinchSlider"
        title: "Pinch sensitivity"; from: 0; to: 1; leftLabel: "Tight pinch"; rightLabel: "Loose pinch"
        value: engine.pinchSensitivity; onMoved: (v) => engine.pinchSensitivity = v
    }
    SliderRow {
        objectName: "scrollSlider"
        title: "Scroll speed"; from: 0.3; to: 4; leftLabel: "Slow"; rightLabel: "Fast"
        valueText: engine.scrollSpeed.toFixed(1) + "×"
        value: engine.scrollSpeed; onMoved: (v) => engine.scrollSpeed = v
    }
    RowLayout {
        Layout.fillWidth: true
        Text { text: "Reverse scroll direction"; font.pixelSize: 13; font.weight: Font.Medium; color: Theme.primaryText }
        Item { Layout.fillWidth: true }
        ThemedSwitch {
            objectName: "reverseSwitch"
            checked: engine.reverseScroll
            onToggled: engine.reverseScroll = checked
        }
    }
}

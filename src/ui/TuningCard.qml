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
    SliderRow {
        objectName: "dwellTimeSlider"
        title: "Dwell time"; from: 0.3; to: 2; leftLabel: "Quick"; rightLabel: "Patient"
        valueText: engine.dwellSeconds.toFixed(1) + " s"
        value: engine.dwellSeconds; onMoved: (v) => engine.dwellSeconds = v
    }
    SliderRow {
        objectName: "dwellAreaSlider"
        title: "Dwell area"; from: 4; to: 40; leftLabel: "Small"; rightLabel: "Large"
        valueText: Math.round(engine.dwellRadius) + " pt"
        value: engine.dwellRadius; onMoved: (v) => engine.dwellRadius = v
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Text { text: "Tracking quality"; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.primaryText }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "trackingQualityChoice"
                spacing: 4
                Repeater {
                    model: [["auto", "Auto"], ["fast", "Fast"], ["accurate", "Accurate"]]
                    BorderedButton {
                        required property var modelData
                        objectName: "trackingQuality_" + modelData[0]
                        text: modelData[1]; size: 11
                        leftPadding: 9; rightPadding: 9; topPadding: 4; bottomPadding: 4
                        prominent: engine.trackingQuality === modelData[0]
                        onClicked: engine.trackingQuality = modelData[0]
                    }
                }
            }
        }
        Text {
            text: "Auto runs the more accurate hand models when this computer has room for them; Fast uses less power."
            font.pixelSize: 10; color: Theme.tertiaryText
            wrapMode: Text.WordWrap; Layout.fillWidth: true
        }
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

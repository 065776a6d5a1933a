import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    objectName: "tuningCard"
    title: "Tuning"; icon: "slider.horizontal.3"
    SettingSlider {
        objectName: "steadinessSlider"
        setting: "smoothing"; leftLabel: "Fast"; rightLabel: "Rock steady"
    }
    Text {
        text: "Tremor is measured live and cancelled automatically; this sets how strongly."
        font.pixelSize: 10; color: Theme.tertiaryText
        wrapMode: Text.WordWrap; Layout.fillWidth: true
    }
    SettingSlider {
        objectName: "pinchSlider"
        setting: "pinchSensitivity"; leftLabel: "Tight pinch"; rightLabel: "Loose pinch"
    }
    SettingSlider {
        objectName: "scrollSlider"
        setting: "scrollSpeed"; leftLabel: "Slow"; rightLabel: "Fast"
    }
    SettingSlider {
        objectName: "dwellTimeSlider"
        setting: "dwellSeconds"; leftLabel: "Quick"; rightLabel: "Patient"
    }
    SettingSlider {
        objectName: "dwellAreaSlider"
        setting: "dwellRadius"; leftLabel: "Small"; rightLabel: "Large"
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        SettingChoice { setting: "trackingQuality" }
        Text {
            text: "Auto runs the more accurate hand models when this computer has room for them; Fast uses less power."
            font.pixelSize: 10; color: Theme.tertiaryText
            wrapMode: Text.WordWrap; Layout.fillWidth: true
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Text { text: engine.settingInfo.reverseScroll.label; font.pixelSize: 13; font.weight: Font.Medium; color: Theme.primaryText }
        Item { Layout.fillWidth: true }
        ThemedSwitch {
            objectName: "reverseSwitch"
            checked: engine.reverseScroll
            onToggled: engine.reverseScroll = checked
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    id: card
    objectName: "motionCard"
    title: "Motion sensor"; icon: "gyroscope"
    property bool flash: false

    function deg(v) { return v < 0 ? -Math.round(-v) : Math.round(v) }
    readonly property int pitch: deg(Math.atan2(motionFeed.gravity.y, -motionFeed.gravity.z) * 180 / Math.PI)
    readonly property int roll: deg(Math.atan2(motionFeed.gravity.x, -motionFeed.gravity.z) * 180 / Math.PI)

    Connections {
        target: motionFeed
        function onLastKnockChanged() { card.flash = true; flashTimer.restart() }
    }
    Timer { id: flashTimer; interval: 350; onTriggered: card.flash = false }

    Label2 {
        objectName: "motionUnavailable"
        visible: !motionFeed.available
        icon: "exclamationmark.triangle"
        text: "Accelerometer not available on this computer"
        size: 12; color: Theme.warn
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Stat { objectName: "statAccelerometer"; label: "Accelerometer"; value: motionFeed.available ? Math.round(motionFeed.rateHz) + " Hz" : "—" }
        Stat { objectName: "statLid"; label: "Lid angle"; value: motionFeed.lidAngle !== undefined && motionFeed.lidAngle !== null ? motionFeed.lidAngle + "°" : "—" }
        Stat { objectName: "statTilt"; label: "Tilt"; value: card.pitch + "° / " + card.roll + "°" }
    }
    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true
        RowLayout {
            Layout.fillWidth: true
            Text { text: "Vibration"; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryText }
            Item { Layout.fillWidth: true }
            Rectangle { width: 8; height: 8; radius: 4; color: card.flash ? Theme.good : Qt.rgba(1, 1, 1, 0.15) }
            Text { objectName: "knockFlashText"; text: card.flash ? "Knock!" : "listening"; font.pixelSize: 10; color: Theme.secondaryText }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 64
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.35)
            Sparkline { objectName: "spark"; anchors.fill: parent; source: motionFeed }
        }
        Text {
            objectName: "knockNote"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: motionFeed.knockNote
            font.pixelSize: 11; font.weight: Font.Medium
            color: motionFeed.knockNote.startsWith("Knock →") ? Theme.good
                 : motionFeed.knockNote.indexOf("not clicked") >= 0 ? Theme.warn : Theme.secondaryText
        }
    }
    SettingToggle {
        setting: "knockClick"; icon: "waveform.path.ecg"; detail: "Tap the palm rest or lid edge"
    }
    SettingSlider {
        objectName: "knockSlider"
        setting: "knockThreshold"; leftLabel: "Light tap"; rightLabel: "Firm knock"
    }
    // Knock calibration, by phase.
    BorderedButton {
        objectName: "knockCalibrateButton"
        visible: motionFeed.knockCalib === "idle"
        Layout.fillWidth: true
        text: "Calibrate knock to my tap"; symbol: "hand.tap"
        onClicked: engine.startKnockCalibration()
    }
    CalibStatus {
        visible: motionFeed.knockCalib === "quiet"
        icon: "hand.raised.slash"
        text: "Hands off the laptop — measuring background vibration…"
        progress: motionFeed.knockCalibValue
        onCancel: engine.cancelKnockCalibration()
    }
    CalibStatus {
        visible: motionFeed.knockCalib === "tapping"
        icon: "hand.tap.fill"
        text: "Now tap where you'd like to knock — " + Math.round(motionFeed.knockCalibValue) + " of 3"
        progress: motionFeed.knockCalibValue / 3
        onCancel: engine.cancelKnockCalibration()
    }
    Label2 {
        visible: motionFeed.knockCalib === "done"
        icon: "checkmark.circle.fill"
        text: "Calibrated — threshold " + motionFeed.knockCalibValue.toFixed(3) + " g"
        size: 12; weight: Font.Medium; color: Theme.good
    }
    ColumnLayout {
        visible: motionFeed.knockCalib === "failed"
        spacing: 6
        Label2 { icon: "xmark.circle.fill"; text: motionFeed.knockCalibMessage; size: 12; color: Theme.bad }
        BorderedButton { text: "Try again"; size: 11; onClicked: engine.startKnockCalibration() }
    }
}

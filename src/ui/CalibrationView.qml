import QtQuick
import QtQuick.Layouts
import Varrelin

// The full-screen calibration: target dots, instructions, status, camera thumbnail, and the
// success or failure panel. Space captures now, Escape cancels.
Item {
    id: view
    objectName: "calibrationView"
    readonly property var s: engine.calib
    readonly property bool open: s !== undefined && s !== null
    readonly property bool trackpad: open && s.mode === "trackpad"
    readonly property int count: open ? s.targets.length : 0
    focus: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space) {
            engine.captureCalibrationPoint()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            engine.cancelCalibration()
            event.accepted = true
        }
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.88) }
    ShaderlessGlow { anchors.fill: parent }

    // Target markers, gone once the result shows (a target sits where the result panel is).
    Repeater {
        model: view.open && view.s.phase !== "done" && view.s.phase !== "failed" ? view.s.targets : []
        Item {
            objectName: "marker" + index
            readonly property int state_: index < view.s.index ? -1 : (index > view.s.index ? 1 : 0)
            x: modelData.x * view.width; y: modelData.y * view.height
            Symbol {
                objectName: "markerDone"
                visible: parent.state_ < 0
                anchors.centerIn: parent
                name: "checkmark.circle.fill"; size: 20; color: Theme.good
            }
            Rectangle {
                objectName: "markerToCome"
                visible: parent.state_ > 0
                anchors.centerIn: parent
                width: 14; height: 14; radius: 7
                color: "transparent"
                border.color: Qt.rgba(1, 1, 1, 0.25); border.width: 1.5
            }
        }
    }

    readonly property bool collecting: open && (s.phase === "collecting" || s.phase === "flash") && s.index < count
    Loader {
        // Recreated for each target, so its pulse starts afresh.
        active: view.collecting
        property int forIndex: view.open ? view.s.index : -1
        onForIndexChanged: if (active) { active = false; active = Qt.binding(() => view.collecting) }
        x: view.collecting ? view.s.targets[view.s.index].x * view.width - 65 : 0
        y: view.collecting ? view.s.targets[view.s.index].y * view.height - 65 : 0
        sourceComponent: TargetView {
            progress: view.open ? view.s.progress : 0
            flash: view.open && view.s.phase === "flash"
        }
    }
    ColumnLayout {
        objectName: "instructions"
        visible: view.collecting
        spacing: 10
        x: view.width * 0.5 - width / 2
        y: view.height * 0.3 - height / 2
        Text {
            objectName: "calibHeading"
            Layout.alignment: Qt.AlignHCenter
            text: !view.open ? "" : view.trackpad
                ? "Move your pointing hand to the " + view.s.corner + " of a comfortable area"
                : "Point at the " + view.s.corner + " of the screen and hold still"
            font.pixelSize: 26; font.bold: true; color: "white"
        }
        Text {
            objectName: "calibSubline"
            Layout.alignment: Qt.AlignHCenter
            text: !view.open ? "" : view.trackpad
                ? "Corner " + Math.min(view.s.index + 1, 4) + " of 4  ·  no need to line up with the screen — just where your hand is comfortable, then hold still"
                : "Point " + Math.min(view.s.index + 1, view.count) + " of " + view.count + "  ·  aim at the glowing dot the way you'll point normally"
            font.pixelSize: 14; color: Theme.secondaryText
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            readonly property bool good: view.open && view.s.handVisible && view.s.hint === ""
            implicitWidth: statusRow.implicitWidth + 24
            implicitHeight: statusRow.implicitHeight + 12
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.08)
            RowLayout {
                id: statusRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle { objectName: "calibStatusDot"; width: 8; height: 8; radius: 4; color: parent.parent.good ? Theme.good : Theme.warn }
                Text {
                    objectName: "calibStatus"
                    text: !view.open ? "" : view.s.hint !== "" ? view.s.hint
                        : view.s.handVisible ? "Pointing — hold still" : "Show your hand to the camera"
                    font.pixelSize: 13; font.weight: Font.Medium; color: "white"
                }
            }
        }
    }
    CalibThumb {
        objectName: "calibThumb"
        visible: view.collecting
        x: view.width * 0.5 - width / 2
        y: view.height * 0.72 - height / 2
    }

    ColumnLayout {
        objectName: "successPanel"
        visible: view.open && view.s.phase === "done"
        spacing: 14
        x: view.width * 0.5 - width / 2
        y: view.height * 0.5 - height / 2
        GradientSeal { Layout.alignment: Qt.AlignHCenter; size: 64 }
        Text {
            objectName: "successHeading"
            Layout.alignment: Qt.AlignHCenter
            text: view.trackpad ? "Air trackpad ready" : "Direct pointing ready"
            font.pixelSize: 34; font.bold: true; color: "white"
        }
        Text {
            objectName: "successSubline"
            Layout.alignment: Qt.AlignHCenter
            text: !view.open ? "" : view.trackpad ? "Point to move · pinch to click · watch the ring"
                : "Centre check ±" + Math.round(view.s.phaseValue) + " px"
            font.pixelSize: 20; color: Theme.secondaryText
        }
        Text {
            objectName: "successAdvice"
            visible: view.open && view.s.advice !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 560
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: view.open ? view.s.advice : ""
            font.pixelSize: 14; color: Theme.warn
        }
    }
    ColumnLayout {
        objectName: "failurePanel"
        visible: view.open && view.s.phase === "failed"
        spacing: 16
        x: view.width * 0.5 - width / 2
        y: view.height * 0.5 - height / 2
        Symbol { Layout.alignment: Qt.AlignHCenter; name: "exclamationmark.triangle.fill"; size: 52; color: Theme.warn }
        Text {
            objectName: "failureMessage"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 520
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: view.open ? view.s.phaseMessage : ""
            font.pixelSize: 20; color: "white"
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            BorderedButton { objectName: "failureCancel"; text: "Cancel"; size: 13; onClicked: engine.cancelCalibration() }
            BorderedButton { objectName: "failureRetry"; text: "Try again"; size: 13; prominent: true; tint: Theme.cyan; onClicked: engine.startCalibration("") }
        }
    }

    // Only the keys that do something now: none once the calibration is done, and no capture
    // after a failure.
    Text {
        objectName: "keyHint"
        visible: !view.open || view.s.phase !== "done"
        anchors.horizontalCenter: parent.horizontalCenter
        y: view.height - 30 - height / 2
        text: view.open && view.s.phase === "failed" ? "Esc  cancel" : "Space  capture now      Esc  cancel"
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 12; font.weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.4)
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Varrelin

// The camera panel: picture and skeleton, or the camera request; warnings; status overlay.
Rectangle {
    id: card
    objectName: "previewCard"
    color: "black"
    radius: 22
    clip: true
    readonly property bool cameraAllowed: engine.cameraStatus === 3
    // No camera, one we may not open, or one (or a file) that cannot be used: said everywhere.
    readonly property bool cameraTrouble: engine.cameraProblem !== ""
    readonly property color stateColor: {
        if (cameraTrouble) return Theme.bad
        switch (feed.state) {
        case "hover": return Theme.cyan
        case "pressing": case "dragging": return Theme.good
        case "scrolling": return Theme.violet
        default: return "grey"
        }
    }

    // Camera area.
    Item {
        anchors.fill: parent
        visible: card.cameraAllowed
        CameraPreview {
            objectName: "preview"
            anchors.fill: parent
            anchors.margins: 1
            source: feed
        }
        BusyIndicator {
            objectName: "cameraSpinner"
            anchors.centerIn: parent
            width: 64; height: 64
            running: !feed.hasImage && !card.cameraTrouble
            visible: running
        }
    }
    ColumnLayout {
        objectName: "cameraRequest"
        anchors.centerIn: parent
        visible: !card.cameraAllowed
        spacing: 14
        Symbol { name: "video.slash"; size: 36; color: Theme.secondaryText; Layout.alignment: Qt.AlignHCenter }
        Text {
            objectName: "cameraRequestTitle"
            text: engine.cameraTitle !== "" ? engine.cameraTitle : "Varrelin needs your camera to see your hand"
            font.pixelSize: 17; font.weight: Font.DemiBold
            color: Theme.primaryText
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "cameraRequestText"
            text: engine.cameraNote !== "" ? engine.cameraNote
                : "Video is processed on-device and never saved or sent anywhere."
            font.pixelSize: 12
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.maximumWidth: Math.max(200, card.width - 80)
            Layout.alignment: Qt.AlignHCenter
        }
        BorderedButton {
            objectName: "allowCameraButton"
            // Only a camera the user may not open has something to allow.
            visible: engine.cameraProblem === "denied"
            text: "How to Allow the Camera"
            prominent: true; tint: Theme.cyan
            size: 13
            Layout.alignment: Qt.AlignHCenter
            onClicked: engine.allowCamera()
        }
    }

    // Accessibility warning while touch control is on without permission.
    Rectangle {
        objectName: "accessibilityWarning"
        visible: engine.controlEnabled && !engine.accessibility
        anchors.centerIn: parent
        width: warnColumn.implicitWidth + 36
        height: warnColumn.implicitHeight + 36
        radius: 16
        color: Qt.rgba(0.08, 0.09, 0.11, 0.88)
        border.color: Theme.alpha(Theme.warn, 0.6)
        border.width: 1
        ColumnLayout {
            id: warnColumn
            anchors.centerIn: parent
            spacing: 10
            Label2 {
                Layout.alignment: Qt.AlignHCenter
                icon: "lock.fill"; text: "Clicks, right-clicks, scrolling and knocks are blocked"
                size: 15; weight: Font.DemiBold; color: Theme.primaryText
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                text: engine.inputHelp !== "" ? engine.inputHelp
                    : "Varrelin needs permission to post pointer events (XTest, or /dev/uinput on Wayland).\n"
                      + "On Wayland, add yourself to the group “input” (or install the udev rule), then log in again."
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            BorderedButton {
                Layout.alignment: Qt.AlignHCenter
                text: "Open Accessibility settings"
                prominent: true; tint: Theme.warn
                onClicked: engine.requestAccessibility()
            }
        }
    }

    // Camera error note.
    Rectangle {
        objectName: "cameraError"
        readonly property bool cameraFailed: card.cameraAllowed && engine.cameraNote !== ""
        visible: cameraFailed || engine.trackingError !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        width: Math.min(errText.implicitWidth + 20, parent.width - 40)
        height: errText.implicitHeight + 20
        radius: 8
        color: Qt.rgba(1, 0, 0, 0.3)
        Text {
            id: errText
            objectName: "cameraErrorText"
            anchors.centerIn: parent
            width: parent.width - 20
            wrapMode: Text.WordWrap
            text: parent.cameraFailed ? engine.cameraNote : engine.trackingError
            font.pixelSize: 12
            color: Theme.primaryText
        }
    }

    // Status overlay.
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        RowLayout {
            spacing: 8
            Rectangle {
                objectName: "statusPill"
                implicitWidth: statusRow.implicitWidth + 24
                implicitHeight: statusRow.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.45)
                RowLayout {
                    id: statusRow
                    anchors.centerIn: parent
                    spacing: 7
                    Item {
                        implicitWidth: 8; implicitHeight: 8
                        Rectangle { anchors.centerIn: parent; width: 16; height: 16; radius: 8; color: Theme.alpha(card.stateColor, 0.3) }
                        Rectangle { anchors.fill: parent; radius: 4; color: card.stateColor }
                    }
                    Text {
                        objectName: "gestureText"
                        text: card.cameraTrouble ? engine.cameraPill : feed.gesture
                        font.pixelSize: 13; font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                }
            }
            Rectangle {
                objectName: "ignoredLabel"
                visible: feed.ignoredHands >= 1
                implicitWidth: ignoredRow.implicitWidth + 20
                implicitHeight: ignoredRow.implicitHeight + 12
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.45)
                Label2 {
                    id: ignoredRow
                    anchors.centerIn: parent
                    icon: "person.2.slash"
                    text: "Ignoring " + feed.ignoredHands + " other hand" + (feed.ignoredHands >= 2 ? "s" : "")
                    size: 11; weight: Font.Medium; color: Theme.primaryText
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                visible: !card.cameraTrouble
                implicitWidth: 46 + 20
                implicitHeight: fpsText.implicitHeight + 12
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.45)
                Text {
                    id: fpsText
                    objectName: "fpsText"
                    anchors.centerIn: parent
                    text: Math.round(feed.fps) + " fps"
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 11; font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
            }
        }
        Item { Layout.fillHeight: true }
        // The readout and the pinch meter keep their places while hidden, so the recording box
        // between them stays put as a hand comes and goes.
        RowLayout {
            objectName: "bottomRow"
            Layout.alignment: Qt.AlignBottom
            Item {
                implicitWidth: readout.implicitWidth
                implicitHeight: readout.implicitHeight
                Layout.alignment: Qt.AlignBottom
                FingerReadout {
                    id: readout
                    objectName: "fingerReadout"
                    anchors.bottom: parent.bottom
                    visible: feed.metrics !== undefined && feed.metrics !== null
                    m: feed.metrics
                }
            }
            Item { Layout.fillWidth: true }
            // A recording a user can send when a gesture misbehaves.
            Rectangle {
                objectName: "recordingBox"
                visible: shell.recordingOffered
                Layout.alignment: Qt.AlignBottom
                // Gives way first, so the readout and the pinch meter keep their room.
                implicitWidth: 200
                Layout.fillWidth: true
                Layout.minimumWidth: saveLink.implicitWidth + 20
                Layout.maximumWidth: 200
                implicitHeight: recordingColumn.height + 16
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.45)
                // A plain column: its height follows the note as it wraps.
                Column {
                    id: recordingColumn
                    x: 10; y: 8
                    width: parent.width - 20
                    spacing: 2
                    LinkButton {
                        id: saveLink
                        objectName: "saveRecordingLink"
                        text: "Save hand recording\u2026"
                        onClicked: engine.saveHandRecording()
                    }
                    Text {
                        objectName: "recordingNote"
                        width: parent.width
                        text: engine.recordingNote !== "" ? engine.recordingNote
                            : "The last minute of hand positions only \u2014 no camera images"
                        wrapMode: Text.WordWrap
                        font.pixelSize: 10
                        color: Theme.secondaryText
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Item {
                implicitWidth: meter.implicitWidth
                implicitHeight: meter.implicitHeight
                Layout.alignment: Qt.AlignBottom
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: implicitWidth - 100
                PinchMeter {
                    id: meter
                    objectName: "pinchMeter"
                    width: parent.width
                    anchors.bottom: parent.bottom
                    visible: feed.state !== "none"
                    amount: feed.pinchAmount
                }
            }
        }
    }

    CornerMask {  // the picture's corners follow the card's
        anchors.fill: parent
        radius: parent.radius
        color: Theme.bg
    }
    Rectangle {  // outline above everything
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.color: Theme.stroke
        border.width: 1
    }
}

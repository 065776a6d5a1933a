import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Varrelin

// The main window: header, live preview and gesture guide on the left; the cards on the right.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Varrelin"
    width: 1180
    height: 760
    minimumWidth: 1060
    minimumHeight: 700
    color: Theme.bg
    visible: true

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: shell.quit()
    }

    RowLayout {
        objectName: "content"
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "leftColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 16
            HeaderView { Layout.fillWidth: true }
            PreviewCard { Layout.fillWidth: true; Layout.fillHeight: true }
            GestureGuide { Layout.fillWidth: true }
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.stroke
        }
        ScrollView {
            objectName: "rightColumn"
            Layout.preferredWidth: 370
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ColumnLayout {
                objectName: "cards"
                width: parent.width - 32
                x: 16
                spacing: 14
                Item { implicitHeight: 2 }
                ControlCard {}
                SetupCard {}
                CalibrationCard {}
                GesturesCard {}
                TuningCard {}
                MotionCard {}
                HowItWorksCard {}
                Item { implicitHeight: 2 }
            }
        }
    }

    // How to allow what the desktop does not let us ask for directly.
    Popup {
        id: privacyPopup
        objectName: "privacyHelp"
        anchors.centerIn: parent
        modal: true
        visible: engine.privacyHelp !== ""
        onClosed: engine.closePrivacyHelp()
        padding: 20
        background: Rectangle { radius: 14; color: "#1c1f26"; border.color: Theme.stroke }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                text: engine.privacyHelp === "Privacy_Camera" ? "Allowing camera access" : "Allowing pointer control"
                font.pixelSize: 16; font.bold: true; color: Theme.primaryText
            }
            Text {
                objectName: "privacyHelpText"
                Layout.preferredWidth: 460
                wrapMode: Text.WordWrap
                font.pixelSize: 12; color: Theme.secondaryText
                text: engine.privacyHelp === "Privacy_Camera"
                    ? "Varrelin reads the first camera under /dev/video*. If it cannot open it, add yourself to the group “video” (sudo usermod -aG video $USER), then log out and back in. Varrelin notices the change by itself."
                    : engine.inputHelp !== "" ? engine.inputHelp
                    : "On X11 Varrelin posts pointer events through XTest and needs nothing more. On Wayland it needs write access to /dev/uinput and read access to the input devices: add yourself to the group “input” (or install a udev rule for uinput), then log out and back in."
            }
            Text {
                objectName: "inputNote"
                visible: engine.privacyHelp !== "Privacy_Camera" && engine.inputNote !== ""
                Layout.preferredWidth: 460
                wrapMode: Text.WordWrap
                font.pixelSize: 12; color: Theme.primaryText
                text: engine.inputNote
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                BorderedButton {
                    objectName: "inputOffer"
                    visible: engine.privacyHelp !== "Privacy_Camera" && engine.inputOffer
                    text: "Write the desktop file"
                    prominent: true
                    onClicked: engine.writeInputPermission()
                }
                BorderedButton { text: "OK"; onClicked: privacyPopup.close() }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Varrelin

// Shown once when the main window is closed on a desktop without a tray: Varrelin goes on running
// with nothing on the screen, so this says how to get back to it and how to quit.
Window {
    id: note
    objectName: "keepsRunningNote"
    title: "Varrelin"
    flags: Qt.Dialog
    color: Theme.bg
    // How the window is opened again (the launcher entry, or the command), and whether the hot
    // key is ours to name.
    property string openAgain: ""
    property bool hotKey: true
    width: column.implicitWidth + 48
    height: column.implicitHeight + 48
    // Where a window manager would put a dialog; without one it would sit in the corner.
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 3
    minimumWidth: width; maximumWidth: width
    minimumHeight: height; maximumHeight: height

    function close_() { note.visible = false }

    ColumnLayout {
        id: column
        x: 24; y: 24
        spacing: 12
        RowLayout {
            spacing: 10
            Symbol { name: "info.circle"; size: 18; color: Theme.cyan }
            Text {
                objectName: "noteHeading"
                text: "Varrelin keeps running in the background"
                font.pixelSize: 16; font.bold: true
                color: Theme.primaryText
            }
        }
        Text {
            objectName: "noteText"
            Layout.preferredWidth: 420
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: 12
            lineHeight: 1.2
            color: Theme.secondaryText
            text: "This desktop has no tray to show its icon in. To open the window again, "
                + note.openAgain + "."
                + (note.hotKey ? "\nCtrl+Alt+T switches touch control on and off from anywhere." : "")
                + "\nTo quit, press Ctrl+Q in the window, or choose Quit Varrelin below."
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            BorderedButton {
                objectName: "noteQuit"
                text: "Quit Varrelin"
                onClicked: { note.close_(); shell.quit() }
            }
            BorderedButton {
                objectName: "noteShow"
                text: "Show Varrelin"
                onClicked: { note.close_(); shell.showWindow() }
            }
            BorderedButton {
                objectName: "noteOk"
                text: "OK"
                prominent: true
                onClicked: note.close_()
            }
        }
    }
    Shortcut {
        sequences: ["Escape", "Return", "Enter"]
        onActivated: note.close_()
    }
}

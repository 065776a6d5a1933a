import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    id: card
    objectName: "calibrationCard"
    title: "Pointer calibration"; icon: "scope"
    readonly property var c: engine.calibration
    readonly property bool stored: c !== undefined && c !== null
    readonly property real err: stored ? c.errorPx : 0

    // The age ("now", "3 hours ago") moves on while the window is shown.
    property int minuteTick: 0
    Timer {
        interval: 30000; repeat: true
        running: card.stored && card.Window.window !== null && card.Window.window.visible
        onTriggered: card.minuteTick++
    }

    function qualityLabel(e) {
        if (e < 25) return "Excellent"
        if (e < 50) return "Good"
        if (e < 90) return "Fair"
        return "Rough — recalibrate"
    }
    function qualityColor(e) {
        if (e < 50) return Theme.good
        if (e < 90) return Theme.warn
        return Theme.bad
    }
    function modelName(m) {
        return ({ "homography": "Flat mapping", "quadratic": "Curved mapping",
                  "aim": "Aim-aware mapping", "aimCurved": "Aim-aware curved mapping" })[m] || ""
    }

    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 12; color: Theme.secondaryText
        text: "Air trackpad: move your pointing hand to the four corners of an area that feels comfortable. That area becomes your screen, and you steer by watching the ring, like a mouse. It also teaches Varrelin your hand, so other hands are ignored."
    }
    RowLayout {
        objectName: "calibrationSummary"
        visible: card.stored
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 2
            Text {
                objectName: "calibrationHeading"
                text: !card.stored ? "" : card.c.points === 4 ? "Air trackpad"
                    : card.c.kind === "direct" ? "Direct pointing"
                    : "±" + Math.round(card.err) + " px"
                font.pixelSize: card.stored && card.c.points !== 4 && card.c.kind !== "direct" ? 20 : 18
                font.bold: true
                color: Theme.primaryText
            }
            Text {
                objectName: "calibrationSubline"
                text: !card.stored ? "" : card.c.points === 4 ? "Ready · precision control on"
                    : card.c.kind === "direct" ? "Centre check ±" + Math.round(card.err) + " px"
                    : card.qualityLabel(card.err)
                color: !card.stored || card.c.points === 4 ? Theme.good : card.qualityColor(card.err)
                font.pixelSize: 11; font.weight: Font.DemiBold
            }
            Text {
                objectName: "calibrationModel"
                visible: card.stored && card.c.points !== 4 && card.c.model !== undefined
                         && card.c.model !== "" && card.c.kind !== "direct"
                text: card.stored ? card.modelName(card.c.model) : ""
                font.pixelSize: 10; color: Theme.secondaryText
            }
        }
        Item { Layout.fillWidth: true }
        ColumnLayout {
            spacing: 2
            Text {
                objectName: "calibrationAge"
                Layout.alignment: Qt.AlignRight
                text: card.stored ? (card.minuteTick, engine.relativeDate(card.c.date)) : ""
                font.pixelSize: 11; color: Theme.secondaryText
            }
            LinkButton {
                objectName: "calibrationResetLink"
                Layout.alignment: Qt.AlignRight
                text: "Reset"
                onClicked: engine.resetCalibration()
            }
        }
    }
    RowLayout {
        objectName: "handLine"
        visible: card.stored && card.c.chirality !== undefined && card.c.chirality !== 0
        Layout.fillWidth: true
        Label2 {
            icon: "hand.raised.fingers.spread"; text: "Following only the hand you calibrated with"; size: 11
            wrap: true; Layout.fillWidth: true
        }
        LinkButton { objectName: "otherHandLink"; text: "Use other hand"; onClicked: engine.switchTrackedHand() }
    }
    Label2 {
        objectName: "recalibrateHint"
        visible: card.stored && !(card.c.chirality !== undefined && card.c.chirality !== 0)
                 && card.c.palm === undefined
        Layout.fillWidth: true
        wrap: true
        icon: "exclamationmark.circle"
        text: "Recalibrate so Varrelin learns your hand and ignores others"
        size: 11; color: Theme.warn
    }
    Label2 {
        objectName: "tiltWarning"
        visible: engine.tiltChange !== 0
        Layout.fillWidth: true
        wrap: true
        icon: "rotate.3d"
        text: "Screen tilted " + Math.abs(engine.tiltChange) + "° since setup — the camera moved with it. Redo setup for accurate pointing."
        size: 11; weight: Font.Medium; color: Theme.warn
    }
    GradientButton {
        objectName: "trackpadButton"
        text: "Air trackpad (most reliable)"; symbol: "rectangle.dashed"
        onClicked: engine.startCalibration("trackpad")
    }
    BorderedButton {
        objectName: "directButton"
        Layout.fillWidth: true
        text: "Direct pointing (cursor where you point)"; symbol: "hand.point.up.left"
        onClicked: engine.startCalibration("aim")
    }
}

import QtQuick
import QtQuick.Layouts
import Varrelin

// The five gestures, the one in use lit up.
RowLayout {
    objectName: "gestureGuide"
    id: guide
    spacing: 10
    readonly property real tallest: Math.max(tilePoint.implicitHeight, tilePinch.implicitHeight,
        tileHold.implicitHeight, tileScroll.implicitHeight, tileRest.implicitHeight)
    GestureTile {
        id: tilePoint
        objectName: "tilePoint"
        rowHeight: guide.tallest
        icon: "hand.point.up.left"; title: "Point"; detail: "Move cursor"
        active: feed.state === "hover"
    }
    GestureTile {
        id: tilePinch
        objectName: "tilePinch"
        rowHeight: guide.tallest
        icon: "hand.pinch"; title: "Pinch"; detail: "Click (hold is fine) · move to drag"
        active: feed.state === "pressing" || feed.state === "dragging"
        enabled_: engine.pinchClick
    }
    GestureTile {
        id: tileHold
        objectName: "tileHold"
        rowHeight: guide.tallest
        icon: "hand.tap"; title: "Long hold"; detail: "Right-click (optional)"
        active: feed.gesture.startsWith("Right")
        enabled_: engine.rightClickGesture
    }
    GestureTile {
        id: tileScroll
        objectName: "tileScroll"
        rowHeight: guide.tallest
        icon: "arrow.up.and.down.circle"; title: "Two-finger flick"; detail: "Bend down / raise up to scroll"
        active: feed.state === "scrolling"
        enabled_: engine.twoFingerScroll
    }
    GestureTile {
        id: tileRest
        objectName: "tileRest"
        rowHeight: guide.tallest
        icon: "hand.raised"; title: "Open hand / fist"; detail: "Rest — nothing happens"
        active: feed.state === "none"
    }
}

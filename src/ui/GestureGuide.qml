import QtQuick
import QtQuick.Layouts
import Varrelin

// The five gestures, the one in use lit up.
RowLayout {
    objectName: "gestureGuide"
    spacing: 10
    GestureTile {
        objectName: "tilePoint"
        icon: "hand.point.up.left"; title: "Point"; detail: "Move cursor"
        active: feed.state === "hover"
    }
    GestureTile {
        objectName: "tilePinch"
        icon: "hand.pinch"; title: "Pinch"; detail: "Click (hold is fine) · move to drag"
        active: feed.state === "pressing" || feed.state === "dragging"
        enabled_: engine.pinchClick
    }
    GestureTile {
        objectName: "tileHold"
        icon: "hand.tap"; title: "Long hold"; detail: "Right-click (optional)"
        active: feed.gesture.startsWith("Right")
        enabled_: engine.rightClickGesture
    }
    GestureTile {
        objectName: "tileScroll"
        icon: "arrow.up.and.down.circle"; title: "Two-finger flick"; detail: "Bend down / raise up to scroll"
        active: feed.state === "scrolling"
        enabled_: engine.twoFingerScroll
    }
    GestureTile {
        objectName: "tileRest"
        icon: "hand.raised"; title: "Open hand / fist"; detail: "Rest — nothing happens"
        active: feed.state === "none"
    }
}

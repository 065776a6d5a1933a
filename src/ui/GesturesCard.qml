import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    objectName: "gesturesCard"
    title: "Gestures"; icon: "hand.raised"
    ToggleRow {
        icon: "hand.pinch"; title: "Pinch to click"
        detail: "Thumb + index tip. Hold as long as you like; move clearly to drag"
        on: engine.pinchClick; onToggled: (v) => engine.pinchClick = v
    }
    ToggleRow {
        icon: "arrow.up.and.down"; title: "Two-finger scroll"
        detail: "Index + middle up, keep hand still; bend down / raise up"
        on: engine.twoFingerScroll; onToggled: (v) => engine.twoFingerScroll = v
    }
    ToggleRow {
        icon: "hand.tap"; title: "Long hold = right-click"
        detail: "Off by default. Hold a pinch still for 1.2 s"
        on: engine.rightClickGesture; onToggled: (v) => engine.rightClickGesture = v
    }
    ToggleRow {
        objectName: "dwellToggle"
        icon: "timer"; title: "Dwell to click"
        detail: "Off by default. Hold the pointer still to click, no pinch needed"
        on: engine.dwellClick; onToggled: (v) => engine.dwellClick = v
    }
    ToggleRow {
        icon: "scope"; title: "Snap to small buttons"
        detail: "Locks onto close / minimise / toolbar buttons when you're close"
        on: engine.snapToButtons; onToggled: (v) => engine.snapToButtons = v
    }
    ToggleRow {
        icon: "circle.dashed"; title: "Show touch ring"
        detail: "On-screen ring at your fingertip"
        on: engine.showRing; onToggled: (v) => engine.showRing = v
    }
}

import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    objectName: "gesturesCard"
    title: "Gestures"; icon: "hand.raised"
    SettingToggle {
        setting: "pinchClick"; icon: "hand.pinch"
        detail: "Thumb + index tip. Hold as long as you like; move clearly to drag"
    }
    SettingToggle {
        setting: "twoFingerScroll"; icon: "arrow.up.and.down"
        detail: "Index + middle up, keep hand still; bend down / raise up"
    }
    SettingToggle {
        setting: "rightClickGesture"; icon: "hand.tap"
        detail: "Off by default. Hold a pinch still for 1.2 s"
    }
    SettingToggle {
        objectName: "dwellToggle"
        setting: "dwellClick"; icon: "timer"
        detail: "Off by default. Hold the pointer still to click, no pinch needed"
    }
    SettingToggle {
        setting: "snapToButtons"; icon: "scope"
        detail: "Locks onto close / minimise / toolbar buttons when you're close"
    }
    SettingToggle {
        setting: "showRing"; icon: "circle.dashed"
        detail: "On-screen ring at your fingertip"
    }
}

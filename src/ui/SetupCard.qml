import QtQuick
import QtQuick.Layouts
import Varrelin

Card {
    objectName: "setupCard"
    title: "Setup"; icon: "checklist"
    SetupRow {
        objectName: "setupCamera"
        ok: engine.cameraStatus === 3 && engine.cameraProblem === ""
        title: "Camera"
        detail: engine.cameraDetail
        // A camera that is missing or fails has nothing to allow; the detail says what to do.
        button: engine.cameraProblem === "denied" ? "Allow" : ""
        onAction: engine.allowCamera()
    }
    SetupRow {
        objectName: "setupAccessibility"
        ok: engine.accessibility
        title: "Accessibility"
        detail: ok ? "Can click, drag & scroll through " + engine.inputBackend
                   : "Needed to click, drag & scroll"
        // Firefox shows its pages once the accessibility bus is on; Chromium only when asked.
        note: ok ? "Snapping in Chromium pages needs Chromium started with\n--force-renderer-accessibility"
                 : ""
        button: "Grant"
        onAction: engine.requestAccessibility()
    }
    SetupRow {
        objectName: "setupInputMonitor"
        ok: engine.monitorHelp === ""
        title: "Keyboard & mouse"
        detail: ok ? "Pauses while you type or use the mouse" : engine.monitorHelp
    }
    SetupRow {
        objectName: "setupCalibration"
        ok: engine.calibration !== undefined && engine.calibration !== null
        title: "Pointer calibration"
        detail: ok ? "Mapped to your screen" : "Using a rough default"
        button: "Set up"
        onAction: engine.startCalibration("trackpad")
    }
    ToggleRow {
        objectName: "startAtLogin"
        icon: "power"
        title: "Start Varrelin when I log in"
        detail: autostart.error !== "" ? autostart.error
                                       : "In the background: tray icon and hot key ready"
        on: autostart.enabled
        onToggled: (v) => autostart.enabled = v
    }
}

pragma Singleton
import QtQuick

// The window's fixed palette.
QtObject {
    readonly property color bg: Qt.rgba(0.05, 0.058, 0.078, 1)
    readonly property color panel: Qt.rgba(1, 1, 1, 0.045)
    readonly property color stroke: Qt.rgba(1, 1, 1, 0.08)
    readonly property color cyan: Qt.rgba(0.25, 0.85, 0.95, 1)
    readonly property color violet: Qt.rgba(0.58, 0.48, 1.0, 1)
    readonly property color good: Qt.rgba(0.32, 0.88, 0.56, 1)
    readonly property color warn: Qt.rgba(1.0, 0.72, 0.30, 1)
    readonly property color bad: Qt.rgba(1.0, 0.42, 0.42, 1)
    readonly property color primaryText: Qt.rgba(1, 1, 1, 0.92)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color tertiaryText: Qt.rgba(1, 1, 1, 0.32)
    readonly property string iconFont: "Material Icons"

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // Symbol names of the design mapped to glyphs of the Material Icons font
    // (Debian package fonts-material-design-icons-iconfont). The font draws filled shapes only, so a
    // ".fill" name shares its outline name's glyph; different symbols never share one. "command" is
    // the shortcut key, shown as a keyboard since the shortcut is Ctrl+Alt.
    readonly property var symbols: ({
        "hand.point.up.left": "\uebb9",
        "hand.point.up.left.fill": "\uebb9",
        "hand.pinch": "\ueb38",
        "hand.tap": "\ue913",
        "hand.tap.fill": "\ue913",
        "arrow.up.and.down.circle": "\ue8d6",
        "arrow.up.and.down": "\ue8d5",
        "hand.raised": "\ue925",
        "hand.raised.fingers.spread": "\ue769",
        "hand.raised.slash": "\uf1b0",
        "scope": "\ue3b4",
        "circle.dashed": "\ue9c1",
        "slider.horizontal.3": "\ue429",
        "gyroscope": "\ue1c1",
        "waveform.path.ecg": "\ueaa2",
        "checklist": "\ue6b1",
        "checkmark.circle.fill": "\ue86c",
        "exclamationmark.circle": "\ue001",
        "exclamationmark.triangle": "\ue002",
        "exclamationmark.triangle.fill": "\ue002",
        "xmark.circle.fill": "\ue5c9",
        "checkmark.seal.fill": "\uef76",
        "rotate.3d": "\ue84d",
        "video.slash": "\ue04c",
        "lock.fill": "\ue897",
        "person.2.slash": "\ue747",
        "info.circle": "\ue88f",
        "command": "\ue312",
        "rectangle.dashed": "\ue3c2",
        "power": "\ue8ac",
        "timer": "\ue425"
    })
    function glyph(name) {
        var g = symbols[name]
        return g === undefined ? "\ue88e" : g
    }
}

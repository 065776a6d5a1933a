import QtQuick
import Varrelin

// A soft shadow or glow around a rounded rectangle of the parent's size: a few stacked rounded
// rectangles, each larger and fainter, so the edge falls off gradually (no shader needed, so it
// also draws with the software renderer).
Item {
    id: shadow
    property real radius: 12
    property real spread: 8      // how far it reaches beyond the edge
    property real offsetY: 0
    property color color: "black"
    property real strength: 0.3  // summed opacity at the edge
    readonly property int steps: 6
    Repeater {
        model: shadow.steps
        Rectangle {
            readonly property real grow: shadow.spread * (index + 1) / shadow.steps
            x: -grow; y: -grow + shadow.offsetY
            width: shadow.width + 2 * grow; height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Theme.alpha(shadow.color, shadow.strength / shadow.steps)
        }
    }
}

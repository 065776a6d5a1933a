import QtQuick
import QtQuick.Shapes

// Rounds off what lies under it: fills the four corners outside a rounded rectangle of its size
// with the colour behind it. `clip` would cut to the bounding box only, and a mask effect needs
// shaders the software renderer lacks.
Shape {
    id: mask
    property real radius: 12
    property color color: "black"
    readonly property real r: Math.min(radius, width / 2, height / 2)
    ShapePath {
        strokeWidth: -1
        fillColor: mask.color
        // Each corner: from the corner point along one edge, the arc, back to the corner.
        startX: 0; startY: 0
        PathLine { x: mask.r; y: 0 }
        PathArc { x: 0; y: mask.r; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
        PathLine { x: 0; y: 0 }
        PathMove { x: mask.width; y: 0 }
        PathLine { x: mask.width; y: mask.r }
        PathArc { x: mask.width - mask.r; y: 0; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
        PathLine { x: mask.width; y: 0 }
        PathMove { x: mask.width; y: mask.height }
        PathLine { x: mask.width - mask.r; y: mask.height }
        PathArc { x: mask.width; y: mask.height - mask.r; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
        PathLine { x: mask.width; y: mask.height }
        PathMove { x: 0; y: mask.height }
        PathLine { x: 0; y: mask.height - mask.r }
        PathArc { x: mask.r; y: mask.height; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
        PathLine { x: 0; y: mask.height }
    }
}

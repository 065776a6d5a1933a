import QtQuick
import QtQuick.Shapes
import Varrelin

// A rounded rectangle filled with the cyan-to-violet gradient, running from the top-left corner
// to the bottom-right one.
Shape {
    id: shape
    property real radius: 8
    property real fillOpacity: 1
    readonly property real r: Math.min(radius, width / 2, height / 2)
    // Multisampled for the edges under OpenGL; the software renderer draws Shapes smooth by itself,
    // and its layers come out cut or empty when the screen is scaled.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4
    opacity: fillOpacity
    ShapePath {
        strokeWidth: -1
        fillGradient: LinearGradient {
            x1: 0; y1: 0; x2: shape.width; y2: shape.height
            GradientStop { position: 0; color: Theme.cyan }
            GradientStop { position: 1; color: Theme.violet }
        }
        startX: shape.r; startY: 0
        PathLine { x: shape.width - shape.r; y: 0 }
        PathArc { x: shape.width; y: shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.width; y: shape.height - shape.r }
        PathArc { x: shape.width - shape.r; y: shape.height; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.r; y: shape.height }
        PathArc { x: 0; y: shape.height - shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: 0; y: shape.r }
        PathArc { x: shape.r; y: 0; radiusX: shape.r; radiusY: shape.r }
    }
}

import QtQuick
import QtQuick.Shapes
import Varrelin

// A round-capped arc filled with the cyan-to-violet gradient, from the top clockwise over
// `fraction` of the circle. Drawn as the outline of the stroke (outer edge, end cap, inner edge,
// start cap), because a path's stroke cannot take a gradient.
Shape {
    id: arc
    property real fraction: 0        // 0 … 1
    property real lineWidth: 6
    // The centre line's radius: the item holds the whole stroke.
    readonly property real mid: (Math.min(width, height) - lineWidth) / 2
    readonly property real cx: width / 2
    readonly property real cy: height / 2
    readonly property real half: lineWidth / 2
    readonly property real sweep: Math.max(0, Math.min(fraction, 1)) * 360
    readonly property real endAngle: -90 + sweep
    visible: sweep > 0
    // Multisampled for the edges under OpenGL; the software renderer draws Shapes smooth by itself,
    // and its layers come out cut or empty when the screen is scaled.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4

    ShapePath {
        strokeWidth: -1
        fillRule: ShapePath.WindingFill
        fillGradient: LinearGradient {
            x1: 0; y1: 0; x2: arc.width; y2: arc.height
            GradientStop { position: 0; color: Theme.cyan }
            GradientStop { position: 1; color: Theme.violet }
        }
        PathAngleArc {
            centerX: arc.cx; centerY: arc.cy
            radiusX: arc.mid + arc.half; radiusY: radiusX
            startAngle: -90; sweepAngle: arc.sweep
        }
        PathAngleArc {  // the cap ahead of the end
            moveToStart: false
            centerX: arc.cx + arc.mid * Math.cos(arc.endAngle * Math.PI / 180)
            centerY: arc.cy + arc.mid * Math.sin(arc.endAngle * Math.PI / 180)
            radiusX: arc.half; radiusY: arc.half
            startAngle: arc.endAngle; sweepAngle: 180
        }
        PathAngleArc {
            moveToStart: false
            centerX: arc.cx; centerY: arc.cy
            radiusX: arc.mid - arc.half; radiusY: radiusX
            startAngle: arc.endAngle; sweepAngle: -arc.sweep
        }
        PathAngleArc {  // the cap behind the start
            moveToStart: false
            centerX: arc.cx; centerY: arc.cy - arc.mid
            radiusX: arc.half; radiusY: arc.half
            startAngle: 90; sweepAngle: 180
        }
    }
}

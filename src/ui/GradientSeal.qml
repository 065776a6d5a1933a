import QtQuick
import QtQuick.Shapes
import Varrelin

// The success badge ("checkmark.seal.fill"): a scalloped seal filled with the cyan-to-violet
// gradient, with a dark check mark on it. `size` is the symbol size; the badge is drawn a little
// larger, as the glyph is.
Shape {
    id: seal
    objectName: "successSeal"
    property real size: 64
    width: size * 1.15; height: width
    // Multisampled for the edges under OpenGL; the software renderer draws Shapes smooth by itself,
    // and its layers come out cut or empty when the screen is scaled.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4
    readonly property real r: width / 2

    function outline() {
        const points = []
        const n = 96
        for (let i = 0; i <= n; ++i) {
            const a = i / n * 2 * Math.PI
            const radius = seal.r * (0.9 + 0.07 * Math.cos(12 * a))
            points.push(Qt.point(seal.r + radius * Math.sin(a), seal.r - radius * Math.cos(a)))
        }
        return points
    }

    ShapePath {
        strokeWidth: -1
        fillGradient: LinearGradient {
            x1: 0; y1: 0; x2: seal.width; y2: seal.height
            GradientStop { position: 0; color: Theme.cyan }
            GradientStop { position: 1; color: Theme.violet }
        }
        PathPolyline { path: seal.outline() }
    }
    ShapePath {
        fillColor: "transparent"
        strokeColor: Qt.rgba(0.08, 0.08, 0.11, 0.9)
        strokeWidth: seal.width * 0.09
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        startX: seal.width * 0.31; startY: seal.height * 0.52
        PathLine { x: seal.width * 0.45; y: seal.height * 0.65 }
        PathLine { x: seal.width * 0.70; y: seal.height * 0.37 }
    }
}

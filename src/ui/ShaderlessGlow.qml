import QtQuick
import QtQuick.Shapes
import Varrelin

// A radial violet glow from the centre that fades out towards the edges.
Shape {
    id: glow
    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: glow.width / 2; centerY: glow.height / 2
            focalX: centerX; focalY: centerY
            centerRadius: glow.width * 0.6
            focalRadius: 10
            GradientStop { position: 0; color: Theme.alpha(Theme.violet, 0.18) }
            GradientStop { position: 1; color: "transparent" }
        }
        startX: 0; startY: 0
        PathLine { x: glow.width; y: 0 }
        PathLine { x: glow.width; y: glow.height }
        PathLine { x: 0; y: glow.height }
        PathLine { x: 0; y: 0 }
    }
}

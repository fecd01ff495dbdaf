// A full-screen page: the app's dark background behind the body, the body
// inside the safe area, an optional tab bar as bottom navigation.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Yosk.Core

Page {
    id: root
    // The optional bottom tab bar.
    property alias tabBar: root.footer

    background: Item {
        objectName: "scaffoldBackground"
        // Dark diagonal gradient, top-left to bottom-right.
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0; x2: root.width; y2: root.height
                    GradientStop { position: 0.0; color: "#0B1018" }
                    GradientStop { position: 0.55; color: "#141C2A" }
                    GradientStop { position: 1.0; color: "#1C2536" }
                }
                PathLine { x: root.width; y: 0 }
                PathLine { x: root.width; y: root.height }
                PathLine { x: 0; y: root.height }
                PathLine { x: 0; y: 0 }
            }
        }
        // A faint warm glow of the seed colour near the top right ...
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: RadialGradient {
                    centerX: root.width * 0.85; centerY: root.height * 0.08
                    focalX: centerX; focalY: centerY
                    centerRadius: Math.max(root.width, root.height) * 0.55
                    GradientStop { position: 0.0; color: Qt.rgba(AppTheme.seed.r, AppTheme.seed.g, AppTheme.seed.b, 0.16) }
                    GradientStop { position: 1.0; color: "transparent" }
                }
                PathLine { x: root.width; y: 0 }
                PathLine { x: root.width; y: root.height }
                PathLine { x: 0; y: root.height }
                PathLine { x: 0; y: 0 }
            }
        }
        // ... and a faint cool blue glow on the left.
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: RadialGradient {
                    centerX: 0; centerY: root.height * 0.6
                    focalX: centerX; focalY: centerY
                    centerRadius: Math.max(root.width, root.height) * 0.5
                    GradientStop { position: 0.0; color: Qt.rgba(0.31, 0.47, 0.85, 0.12) }
                    GradientStop { position: 1.0; color: "transparent" }
                }
                PathLine { x: root.width; y: 0 }
                PathLine { x: root.width; y: root.height }
                PathLine { x: 0; y: root.height }
                PathLine { x: 0; y: 0 }
            }
        }
    }
}

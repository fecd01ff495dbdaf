// A ring filled clockwise from the top to `progress` (0..1).
import QtQuick
import QtQuick.Shapes
import Yosk.Core

Item {
    id: root
    property real progress: 0
    property color color: AppTheme.primary
    implicitWidth: 22
    implicitHeight: 22

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.18)
            strokeWidth: 2.5
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: root.width / 2 - 2; radiusY: root.height / 2 - 2
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: root.width / 2 - 2; radiusY: root.height / 2 - 2
                startAngle: -90; sweepAngle: 360 * Math.max(0, Math.min(1, root.progress))
            }
        }
    }
}

// A radio drawn in a 20 × 20 box.
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property color color: "white"
    implicitWidth: 20
    implicitHeight: 20
    Shape {
        anchors.centerIn: parent
        width: 20; height: 20
        scale: Math.min(root.width, root.height) / 20
        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.6
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M3 7 H17 V17 H3 Z M5 7 L14 3 M12.5 12 A2 2 0 1 1 12.49 12 M5.5 10 H8.5 M5.5 13 H8.5" }
        }
    }
}

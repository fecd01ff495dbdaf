// The banner's symbols in a 24 × 24 box: "cloudOff", "wifiOff",
// "networkCheck", "storage", "speakerMuted", "errorOutline".
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property string kind: "errorOutline"
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.centerIn: parent
        width: 24; height: 24
        scale: Math.min(root.width, root.height) / 24
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: ({
                    cloudOff: "M7 18 H17 A4 4 0 0 0 17.5 10 A6 6 0 0 0 6.5 9.5 A4.3 4.3 0 0 0 7 18 Z M3 3 L21 21",
                    wifiOff: "M2 9 A15 15 0 0 1 22 9 M5.5 12.5 A10 10 0 0 1 18.5 12.5 M9 16 A5 5 0 0 1 15 16 M12 19.5 L12 19.6 M3 3 L21 21",
                    networkCheck: "M2 9 A15 15 0 0 1 22 9 M5.5 12.5 A10 10 0 0 1 15 10.5 M9 16 A5 5 0 0 1 12 14.6 M14 17 L16.5 19.5 L21.5 14.5",
                    storage: "M7 3 H15 L19 7 V21 H7 Z M10 6 V9 M13 6 V9 M16 8 V9",
                    speakerMuted: "M3 9 H7 L12 5 V19 L7 15 H3 Z M16 9 L21 14 M21 9 L16 14",
                    errorOutline: "M12 3 A9 9 0 1 0 12.01 3 M12 7.5 V13 M12 16.5 V16.6"
                })[root.kind] || ""
            }
        }
    }
}

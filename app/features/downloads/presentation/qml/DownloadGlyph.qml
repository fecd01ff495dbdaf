// The download widgets' symbols, drawn in a 20 × 20 box: "download",
// "check", "retry", "delete", "chevron", "back".
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property string kind: "download"
    property color color: "white"
    implicitWidth: 20
    implicitHeight: 20

    Shape {
        anchors.centerIn: parent
        width: 20; height: 20
        scale: Math.min(root.width, root.height) / 20
        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: ({
                    download: "M10 3 V13 M6 9 L10 13 L14 9 M4 16.5 H16",
                    check: "M4.5 10.5 L8.5 14.5 L15.5 6",
                    retry: "M15.5 10 A5.5 5.5 0 1 1 13.9 6.1 M14 2.8 V6.3 H10.5",
                    delete: "M4 6 H16 M8 6 V4 H12 V6 M6 6 L7 16.5 H13 L14 6",
                    chevron: "M8 5 L13 10 L8 15",
                    back: "M12 5 L7 10 L12 15"
                })[root.kind] || ""
            }
        }
    }
}

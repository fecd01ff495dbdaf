// The library's symbols in a 20 × 20 box: "playlist", "album", "download",
// "chevron", "back", "unsave".
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property string kind: "playlist"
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
                    playlist: "M3 5 H13 M3 10 H13 M3 15 H9 M15 8 V15.5 M15 15.5 A2 2 0 1 1 13 13.5",
                    album: "M10 2.5 A7.5 7.5 0 1 1 9.99 2.5 M10 8 A2 2 0 1 1 9.99 8",
                    download: "M10 3 V13 M6 9 L10 13 L14 9 M4 16.5 H16",
                    chevron: "M8 5 L13 10 L8 15",
                    back: "M12 5 L7 10 L12 15",
                    unsave: "M5 3 H15 V17 L10 13 L5 17 Z M3 3 L17 17"
                })[root.kind] || ""
            }
        }
    }
}

// The player's symbols, drawn in a 20 × 20 box: "play", "pause", "next",
// "previous", "shuffle", "repeat", "repeatOne", "queue", "volume", "muted",
// "close", "output".
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property string kind: "play"
    property color color: "white"
    implicitWidth: 20
    implicitHeight: 20

    Shape {
        anchors.centerIn: parent
        width: 20; height: 20
        scale: Math.min(root.width, root.height) / 20
        // Filled shapes: play, pause, the skip triangles, the speaker.
        ShapePath {
            strokeWidth: -1
            fillColor: root.color
            PathSvg {
                path: ({
                    play: "M6 3.5 L17 10 L6 16.5 Z",
                    pause: "M5 4 H8.5 V16 H5 Z M11.5 4 H15 V16 H11.5 Z",
                    next: "M4 4 L13 10 L4 16 Z M14 4 H16.5 V16 H14 Z",
                    previous: "M16 4 L7 10 L16 16 Z M3.5 4 H6 V16 H3.5 Z",
                    volume: "M3 7.5 H6.5 L11 4 V16 L6.5 12.5 H3 Z",
                    muted: "M3 7.5 H6.5 L11 4 V16 L6.5 12.5 H3 Z",
                    output: "M2 4 H18 V13 H2 Z M8 15 H12 V16.5 H8 Z"
                })[root.kind] || ""
            }
        }
        // Stroked shapes.
        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: ({
                    shuffle: "M3 6 H6.5 L13 14 H17 M14.5 11.5 L17 14 L14.5 16.5 M3 14 H6.5 L8.5 11.5 M11 8.5 L13 6 H17 M14.5 3.5 L17 6 L14.5 8.5",
                    repeat: "M4 9 V7 H15 M12.5 4.5 L15 7 L12.5 9.5 M16 11 V13 H5 M7.5 15.5 L5 13 L7.5 10.5",
                    repeatOne: "M4 9 V7 H15 M12.5 4.5 L15 7 L12.5 9.5 M16 11 V13 H5 M7.5 15.5 L5 13 L7.5 10.5 M10 8.5 V11.5",
                    queue: "M3 5 H13 M3 10 H13 M3 15 H9 M15 12 V17 M15 12 L18 13",
                    volume: "M13.5 7.5 Q15.5 10 13.5 12.5 M15.5 5 Q19.5 10 15.5 15",
                    muted: "M13.5 7.5 L18 12.5 M18 7.5 L13.5 12.5",
                    close: "M5 5 L15 15 M15 5 L5 15",
                    output: "M6 10 L9 7 M9 10 L12 7"
                })[root.kind] || ""
            }
        }
    }
}

// The shell's symbols in a 24 × 24 box: "explore", "schedule", "library",
// "settings", "back", "computer", "speakerOff", "musicOff", "speakers";
// outlined unless `filled`.
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property string kind: "explore"
    property bool filled: false
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.centerIn: parent
        width: 24; height: 24
        scale: Math.min(root.width, root.height) / 24
        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8
            fillColor: root.filled ? root.color : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: ({
                    explore: "M12 2.5 A9.5 9.5 0 1 1 11.99 2.5 Z M15.5 8.5 L13.5 13.5 L8.5 15.5 L10.5 10.5 Z",
                    schedule: "M12 2.5 A9.5 9.5 0 1 1 11.99 2.5 Z M12 6.5 V12 L15.5 14",
                    library: "M4 4 H7 V20 H4 Z M9 4 H12 V20 H9 Z M14 5 L17 4.2 L20.5 19 L17.5 19.8 Z",
                    settings: "M12 8.5 A3.5 3.5 0 1 1 11.99 8.5 Z M12 2.5 L14 5 L17.5 4.5 L18 8 L21 10 L19.5 13 L21 16 L17.8 17.5 L17 21 L13.8 19.8 L12 21.5 L10.2 19.8 L7 21 L6.2 17.5 L3 16 L4.5 13 L3 10 L6 8 L6.5 4.5 L10 5 Z",
                    back: "M20 12 H5 M11 5 L4 12 L11 19",
                    computer: "M3 4.5 H21 V15.5 H3 Z M9 19.5 H15 M12 15.5 V19.5",
                    speakerOff: "M3 9 H7 L12 5 V19 L7 15 H3 Z M16 9 L21 15 M21 9 L16 15",
                    musicOff: "M9 17 V5 L19 3 V15 M9 17 A2.5 2.5 0 1 1 8.99 17 M19 15 A2.5 2.5 0 1 1 18.99 15 M3 3 L21 21",
                    speakers: "M3 5 H10 V19 H3 Z M14 5 H21 V19 H14 Z M6.5 14 A1.5 1.5 0 1 1 6.49 14 M17.5 14 A1.5 1.5 0 1 1 17.49 14"
                })[root.kind] || ""
            }
        }
    }
}

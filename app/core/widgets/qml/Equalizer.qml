// The animated bars that mark the playing item; every bar at 30 % while
// inactive. Becoming active restarts the 900 ms cycle.
import QtQuick
import Yosk.Core

Item {
    id: root
    property int barCount: 3
    property real barHeight: 14
    property bool active: false
    property real t: 0

    implicitWidth: Widgets.equalizerWidth(barCount)
    implicitHeight: barHeight

    NumberAnimation on t {
        id: cycle
        from: 0
        to: 1
        duration: 900
        loops: Animation.Infinite
        running: root.active
    }

    Row {
        height: root.barHeight
        anchors.bottom: parent.bottom
        spacing: 2
        Repeater {
            model: root.barCount
            Rectangle {
                objectName: "equalizerBar" + index
                width: 3
                y: root.barHeight - height
                height: Widgets.equalizerBarHeight(index, root.t, root.active, root.barHeight)
                radius: 1
                color: AppTheme.secondary
            }
        }
    }
}

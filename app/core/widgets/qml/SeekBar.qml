// The playback progress track with an optional thumb. With a seek action,
// a press and every drag position send the fraction under the pointer.
import QtQuick
import Yosk.Core

Item {
    id: root
    property real progress: 0
    property real trackHeight: 4
    property bool thumbShown: false
    property var seekAction: null

    implicitWidth: 200
    implicitHeight: Widgets.seekHeight(thumbShown, trackHeight)

    function seekAt(x) {
        const fraction = Widgets.seekFraction(x, width)
        if (fraction >= 0 && seekAction)
            seekAction(fraction)
    }

    Rectangle {
        id: track
        objectName: "seekTrack"
        width: root.width
        height: root.trackHeight
        radius: height / 2
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(1, 1, 1, 0.15)
        Rectangle {
            objectName: "seekFill"
            width: Widgets.seekFill(root.progress, root.width)
            height: parent.height
            radius: parent.radius
            color: AppTheme.seed
        }
    }

    Item {
        id: thumb
        objectName: "seekThumb"
        visible: root.thumbShown
        width: 12; height: 12
        x: Widgets.seekThumbLeft(root.progress, root.width)
        anchors.verticalCenter: parent.verticalCenter
        // A soft glow of the primary colour.
        Rectangle {
            anchors.centerIn: parent
            width: 22; height: 22; radius: 11
            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18)
        }
        Rectangle {
            anchors.centerIn: parent
            width: 16; height: 16; radius: 8
            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.28)
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: AppTheme.primary
        }
    }

    MouseArea {
        objectName: "seekInput"
        anchors.fill: parent
        enabled: !!root.seekAction
        preventStealing: true
        onPressed: mouse => root.seekAt(mouse.x)
        onPositionChanged: mouse => { if (pressed) root.seekAt(mouse.x) }
    }
}

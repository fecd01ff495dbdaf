// The player page for narrow windows: a sheet with a grab handle; dragging
// it down by more than a quarter of its height closes it (`closeAction`),
// a shorter drag lets it spring back.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Rectangle {
    id: root
    property var player: null
    property var closeAction: null
    property real dragOffset: 0

    color: "#121925"
    radius: 20
    clip: true
    transform: Translate { y: root.dragOffset }

    Behavior on dragOffset { enabled: !grab.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    Item {
        id: handleArea
        objectName: "sheetHandle"
        width: parent.width
        height: 36
        Rectangle {
            anchors.centerIn: parent
            width: 40; height: 4; radius: 2
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        DragHandler {
            id: grab
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onTranslationChanged: root.dragOffset = Math.max(0, translation.y)
            onActiveChanged: {
                if (active)
                    return
                if (root.dragOffset > root.height / 4 && root.closeAction)
                    root.closeAction()
                root.dragOffset = 0
            }
        }
    }
    Flickable {
        anchors.fill: parent
        anchors.topMargin: 36
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        PlayerPageContent {
            id: content
            objectName: "sheetContent"
            x: 20
            width: parent.width - 40
            height: Math.max(implicitHeight, 720)
            player: root.player
            wide: false
        }
    }
}

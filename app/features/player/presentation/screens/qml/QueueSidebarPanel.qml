// The queue side panel, 340 wide: a header with "Queue" and a close button
// (`closeAction`) over the queue list.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property var player: null
    property var closeAction: null

    implicitWidth: 340
    implicitHeight: 600
    width: 340
    color: Qt.rgba(0.06, 0.08, 0.12, 0.9)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: L10n.t.playerQueue
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            PlayerIconButton {
                objectName: "queueCloseButton"
                glyph: "close"
                glyphSize: 16
                label: L10n.t.playerClose
                visible: !!root.closeAction
                onClicked: root.closeAction()
            }
        }
        QueueList {
            objectName: "queueList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            queue: root.player ? root.player.queue : null
        }
    }
}

// The desktop bottom bar: now playing (a tap opens the player), transport,
// modes and the seek bar without thumb with the times, the volume and the
// queue button (`toggleQueueAction`).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Rectangle {
    id: root
    property var player: null
    property var openPlayerAction: null
    property var toggleQueueAction: null
    readonly property var nowPlaying: player ? player.nowPlaying : null

    implicitWidth: 1000
    implicitHeight: 88
    color: Qt.rgba(0.07, 0.09, 0.13, 0.98)
    Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        // Now playing.
        Item {
            Layout.preferredWidth: Math.max(200, root.width * 0.27)
            Layout.fillHeight: true
            MouseArea {
                objectName: "playerBarOpen"
                anchors.fill: parent
                enabled: !!root.openPlayerAction
                onClicked: root.openPlayerAction()
            }
            RowLayout {
                anchors.fill: parent
                spacing: 12
                CoverArt {
                    size: 56
                    cornerRadius: 10
                    gradient: root.nowPlaying ? root.nowPlaying.cover : CoverGradient.Cafe
                    imageUrl: root.nowPlaying ? root.nowPlaying.artworkUrl : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Label {
                            objectName: "playerBarTitle"
                            Layout.fillWidth: true
                            Layout.maximumWidth: implicitWidth
                            text: root.nowPlaying ? root.nowPlaying.title : ""
                            color: "white"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Equalizer {
                            barCount: 4
                            active: !!root.nowPlaying && root.nowPlaying.equalizerActive
                            visible: !!root.nowPlaying && root.nowPlaying.hasTrack
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: root.nowPlaying ? root.nowPlaying.artist : ""
                        color: AppTheme.mutedGrey
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
            }
        }

        // Transport, modes and seek.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            TransportControls {
                Layout.alignment: Qt.AlignHCenter
                nowPlaying: root.nowPlaying
                playDiameter: 40
            }
            SeekRow {
                Layout.fillWidth: true
                Layout.maximumWidth: 560
                Layout.alignment: Qt.AlignHCenter
                nowPlaying: root.nowPlaying
                thumbShown: false
            }
        }

        // Volume and queue.
        RowLayout {
            spacing: 4
            VolumeControl { volume: root.player ? root.player.volume : null }
            PlayerIconButton {
                objectName: "queueButton"
                glyph: "queue"
                label: L10n.t.playerQueue
                visible: !!root.toggleQueueAction
                onClicked: root.toggleQueueAction()
            }
        }
    }
}

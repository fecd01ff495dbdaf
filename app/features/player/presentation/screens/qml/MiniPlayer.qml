// The compact now-playing bar: cover, title, artist, the equaliser and
// play/pause. A tap anywhere else opens the player (`openPlayerAction`).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Rectangle {
    id: root
    property var player: null
    property var openPlayerAction: null
    readonly property var nowPlaying: player ? player.nowPlaying : null

    implicitWidth: 360
    implicitHeight: 68
    radius: 18
    color: Qt.rgba(0.11, 0.14, 0.2, 0.96)
    border.color: Qt.rgba(1, 1, 1, 0.08)

    MouseArea {
        objectName: "miniPlayerOpen"
        anchors.fill: parent
        enabled: !!root.openPlayerAction
        onClicked: root.openPlayerAction()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 12

        CoverArt {
            size: 48
            cornerRadius: 10
            gradient: root.nowPlaying ? root.nowPlaying.cover : CoverGradient.Cafe
            imageUrl: root.nowPlaying ? root.nowPlaying.artworkUrl : ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "miniPlayerTitle"
                Layout.fillWidth: true
                text: root.nowPlaying ? root.nowPlaying.title : ""
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: root.nowPlaying ? root.nowPlaying.artist : ""
                color: AppTheme.mutedGrey
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        Equalizer {
            objectName: "miniPlayerEqualizer"
            barCount: 3
            active: !!root.nowPlaying && root.nowPlaying.equalizerActive
            visible: !!root.nowPlaying && root.nowPlaying.hasTrack
        }
        PlayPauseButton {
            objectName: "playPauseButton"
            nowPlaying: root.nowPlaying
            diameter: 40
        }
    }
}

// The player page's content, shared by the full page and the sheet: cover,
// title with the equaliser, artist, playlist, the seek bar with thumb and
// times, transport and modes, volume, the output button and the queue.
// `wide` puts the queue beside the rest, otherwise below it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

GridLayout {
    id: root
    property var player: null
    property bool wide: true
    readonly property var nowPlaying: player ? player.nowPlaying : null

    columns: wide ? 2 : 1
    columnSpacing: 40
    rowSpacing: 24

    ColumnLayout {
        Layout.preferredWidth: root.wide ? Math.min(440, root.width * 0.5) : root.width
        Layout.maximumWidth: 480
        Layout.alignment: Qt.AlignTop | Qt.AlignHCenter
        spacing: 16

        CoverArt {
            Layout.alignment: Qt.AlignHCenter
            size: root.wide ? 320 : Math.min(280, root.width - 48)
            cornerRadius: 20
            gradient: root.nowPlaying ? root.nowPlaying.cover : CoverGradient.Cafe
            imageUrl: root.nowPlaying ? root.nowPlaying.artworkUrl : ""
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                objectName: "pageTitle"
                Layout.preferredWidth: Math.min(implicitWidth + 2, root.wide ? 400 : root.width - 40)
                text: root.nowPlaying ? root.nowPlaying.title : ""
                color: "white"
                font.pixelSize: 22
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Equalizer {
                objectName: "pageEqualizer"
                barCount: 4
                active: !!root.nowPlaying && root.nowPlaying.equalizerActive
                visible: !!root.nowPlaying && root.nowPlaying.hasTrack
            }
            Item { Layout.fillWidth: true }
        }
        Label {
            Layout.fillWidth: true
            text: root.nowPlaying ? root.nowPlaying.artist : ""
            color: AppTheme.lightGrey
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.nowPlaying ? root.nowPlaying.playlistName : ""
            color: AppTheme.mutedGrey
            font.pixelSize: 13
            elide: Text.ElideRight
        }
        SeekRow {
            objectName: "pageSeek"
            Layout.fillWidth: true
            nowPlaying: root.nowPlaying
            thumbShown: true
        }
        TransportControls {
            Layout.alignment: Qt.AlignHCenter
            nowPlaying: root.nowPlaying
            playDiameter: 56
        }
        RowLayout {
            Layout.fillWidth: true
            VolumeControl { volume: root.player ? root.player.volume : null; sliderWidth: 140 }
            Item { Layout.fillWidth: true }
            OutputButton { nowPlaying: root.nowPlaying }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 240
        spacing: 8
        Label {
            text: L10n.t.playerQueue
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        QueueList {
            objectName: "pageQueue"
            Layout.fillWidth: true
            Layout.fillHeight: true
            queue: root.player ? root.player.queue : null
        }
    }
}

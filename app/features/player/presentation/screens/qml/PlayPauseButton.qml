// The big play/pause button: a filled circle; a ring spins while the track
// that should play is still loading.
import QtQuick
import QtQuick.Controls
import Yosk.Core

AbstractButton {
    id: root
    property var nowPlaying: null
    property real diameter: 44

    implicitWidth: diameter
    implicitHeight: diameter
    enabled: !!nowPlaying && nowPlaying.canTogglePlay
    Accessible.name: nowPlaying ? nowPlaying.playPauseLabel : ""
    ToolTip.visible: hovered
    ToolTip.text: Accessible.name
    onClicked: nowPlaying.togglePlay()

    background: Rectangle {
        radius: width / 2
        color: root.enabled ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.12)
    }
    contentItem: Item {
        PlayerGlyph {
            anchors.centerIn: parent
            width: root.diameter * 0.45; height: width
            kind: root.nowPlaying && root.nowPlaying.playing ? "pause" : "play"
            color: "#101620"
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: root.diameter + 10; height: width
            running: !!root.nowPlaying && root.nowPlaying.busy
            visible: running
        }
    }
}

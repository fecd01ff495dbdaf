// Shuffle, previous, play/pause, next and the loop mode, in one row.
import QtQuick
import Yosk.Core

Row {
    id: root
    property var nowPlaying: null
    property real playDiameter: 44
    spacing: 8

    PlayerIconButton {
        objectName: "shuffleButton"
        anchors.verticalCenter: parent.verticalCenter
        glyph: "shuffle"
        label: L10n.t.playerShuffle
        on: !!root.nowPlaying && root.nowPlaying.shuffle
        enabled: !!root.nowPlaying && root.nowPlaying.canChangeModes
        onClicked: root.nowPlaying.toggleShuffle()
    }
    PlayerIconButton {
        objectName: "previousButton"
        anchors.verticalCenter: parent.verticalCenter
        glyph: "previous"
        label: L10n.t.playerPrevious
        enabled: !!root.nowPlaying && root.nowPlaying.canPrevious
        onClicked: root.nowPlaying.previous()
    }
    PlayPauseButton {
        objectName: "playPauseButton"
        anchors.verticalCenter: parent.verticalCenter
        nowPlaying: root.nowPlaying
        diameter: root.playDiameter
    }
    PlayerIconButton {
        objectName: "nextButton"
        anchors.verticalCenter: parent.verticalCenter
        glyph: "next"
        label: L10n.t.playerNext
        enabled: !!root.nowPlaying && root.nowPlaying.canNext
        onClicked: root.nowPlaying.next()
    }
    PlayerIconButton {
        objectName: "loopButton"
        anchors.verticalCenter: parent.verticalCenter
        glyph: root.nowPlaying && root.nowPlaying.loopMode === 2 ? "repeatOne" : "repeat"
        label: root.nowPlaying ? root.nowPlaying.loopLabel : ""
        on: !!root.nowPlaying && root.nowPlaying.loopMode !== 0
        enabled: !!root.nowPlaying && root.nowPlaying.canChangeModes
        onClicked: root.nowPlaying.cycleLoopMode()
    }
}

// The seek bar with the times beside it; the thumb only where asked. A live
// track, or one of unknown length, cannot be sought.
import QtQuick
import QtQuick.Controls
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var nowPlaying: null
    property bool thumbShown: false
    implicitHeight: 20

    Label {
        id: positionLabel
        objectName: "positionText"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        horizontalAlignment: Text.AlignRight
        text: root.nowPlaying ? root.nowPlaying.positionText : ""
        color: AppTheme.mutedGrey
        font.pixelSize: 12
    }
    SeekBar {
        objectName: "seekBar"
        anchors.left: positionLabel.right
        anchors.right: durationLabel.left
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        progress: root.nowPlaying ? root.nowPlaying.progress : 0
        thumbShown: root.thumbShown
        seekAction: root.nowPlaying && root.nowPlaying.canSeek ? (f => root.nowPlaying.seekTo(f)) : null
    }
    Label {
        id: durationLabel
        objectName: "durationText"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        text: root.nowPlaying ? root.nowPlaying.durationText : ""
        color: AppTheme.mutedGrey
        font.pixelSize: 12
    }
}

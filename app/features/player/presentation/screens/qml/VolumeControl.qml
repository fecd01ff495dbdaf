// Mute and a 0..100 slider: dragging sets the level live, letting go
// commits it. Draws `volume` (player.volume).
import QtQuick
import QtQuick.Controls
import Yosk.Core

Row {
    id: root
    property var volume: null
    property real sliderWidth: 110
    spacing: 4

    PlayerIconButton {
        objectName: "muteButton"
        anchors.verticalCenter: parent.verticalCenter
        glyph: root.volume && root.volume.muted ? "muted" : "volume"
        label: root.volume ? root.volume.muteLabel : ""
        enabled: !!root.volume && root.volume.enabled
        onClicked: root.volume.toggleMute()
    }
    Slider {
        id: slider
        objectName: "volumeSlider"
        anchors.verticalCenter: parent.verticalCenter
        width: root.sliderWidth
        from: 0
        to: 100
        stepSize: 1
        enabled: !!root.volume && root.volume.enabled
        value: root.volume ? root.volume.value : 0
        Accessible.name: root.volume ? root.volume.volumeLabel : ""
        onMoved: root.volume.move(Math.round(value))
        onPressedChanged: if (!pressed) root.volume.release(Math.round(value))
    }
}

// "Audio output": opens the system's sound settings; below it the message
// when they could not be opened.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Column {
    id: root
    property var nowPlaying: null
    spacing: 4

    Button {
        objectName: "outputButton"
        flat: true
        text: L10n.t.playerAudioOutput
        font.capitalization: Font.MixedCase
        icon.width: 18
        onClicked: root.nowPlaying.showOutputPicker()
    }
    Label {
        objectName: "pickerMessage"
        visible: text !== ""
        text: root.nowPlaying ? root.nowPlaying.pickerMessage : ""
        color: AppTheme.primary
        font.pixelSize: 12
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, 320)
    }
}

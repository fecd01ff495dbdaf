// A row's status label, in the problem colour unless ready or playing.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Label {
    property bool problem: false
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: problem ? "#FFB74D" : "#81C784"
    wrapMode: Text.WordWrap
    maximumLineCount: 2
    elide: Text.ElideRight
    Accessible.name: text
}

// A small grey note under a card.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Label {
    width: parent ? parent.width : implicitWidth
    visible: text.length > 0
    wrapMode: Text.WordWrap
    color: AppTheme.mutedGrey
    font.pixelSize: 12
}

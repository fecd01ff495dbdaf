// A section heading, in capitals.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Label {
    property string caption
    text: caption.toUpperCase()
    color: AppTheme.lightGrey
    font.pixelSize: 12
    font.weight: Font.DemiBold
    font.letterSpacing: 1
    topPadding: 8
}

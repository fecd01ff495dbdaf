// A line of a storage card, shown only when it has a text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Label {
    Layout.fillWidth: true
    visible: text !== ""
    color: AppTheme.mutedGrey
    wrapMode: Text.Wrap
    font.pixelSize: 13
}

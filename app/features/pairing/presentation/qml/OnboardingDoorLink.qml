// The link between the pairing and the sign-in screens: a centred text
// button in the accent colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Button {
    id: root
    property string label
    signal activated()

    flat: true
    Layout.alignment: Qt.AlignHCenter
    contentItem: Text {
        text: root.label
        color: AppTheme.primary
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    onClicked: root.activated()
}

// A button drawn filled in the primary colour (greyed while disabled), its
// text as written.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Button {
    id: control
    font.capitalization: Font.MixedCase
    leftPadding: 20
    rightPadding: 20
    contentItem: Label {
        text: control.text
        font: control.font
        color: control.enabled ? "white" : Qt.rgba(1, 1, 1, 0.5)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 40
        radius: 20
        color: control.enabled ? (control.down ? Qt.darker(AppTheme.primary, 1.2) : AppTheme.primary) : Qt.rgba(1, 1, 1, 0.12)
    }
}

// A start-up screen button with a glyph before its text: filled in the
// primary colour, or outlined.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Button {
    id: control
    property string glyph
    property bool filled: true
    font.capitalization: Font.MixedCase
    leftPadding: 20
    rightPadding: 20
    contentItem: Row {
        spacing: 8
        Label {
            text: control.glyph
            visible: text.length > 0
            font.pixelSize: control.font.pixelSize + 2
            color: label.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            id: label
            text: control.text
            font: control.font
            color: !control.enabled ? Qt.rgba(1, 1, 1, 0.5) : (control.filled ? "white" : AppTheme.primary)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        implicitHeight: 40
        radius: 20
        color: !control.filled ? "transparent"
             : control.enabled ? (control.down ? Qt.darker(AppTheme.primary, 1.2) : AppTheme.primary)
             : Qt.rgba(1, 1, 1, 0.12)
        border.width: control.filled ? 0 : 1
        border.color: control.enabled ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.24)
        // Keyboard focus shows as a ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 23
            color: "transparent"
            border.width: control.visualFocus ? 2 : 0
            border.color: "white"
        }
    }
}

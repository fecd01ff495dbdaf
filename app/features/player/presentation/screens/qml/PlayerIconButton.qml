// A round icon button of the player: a glyph, its text for tooltips and
// screen readers, and an optional "on" look for the mode buttons.
import QtQuick
import QtQuick.Controls
import Yosk.Core

ToolButton {
    id: root
    property string glyph: "play"
    property string label
    property bool on: false
    property real glyphSize: 20

    Accessible.name: label
    ToolTip.visible: hovered && label !== ""
    ToolTip.text: label
    opacity: enabled ? 1 : 0.38
    contentItem: Item {
        implicitWidth: root.glyphSize
        implicitHeight: root.glyphSize
        PlayerGlyph {
            anchors.centerIn: parent
            width: root.glyphSize; height: root.glyphSize
            kind: root.glyph
            color: root.on ? AppTheme.primary : "white"
        }
    }
}

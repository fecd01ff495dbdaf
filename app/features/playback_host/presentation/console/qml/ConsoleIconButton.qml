// A small icon button of the console: a glyph, with its text as tooltip and
// for screen readers.
import QtQuick
import QtQuick.Controls

ToolButton {
    id: root
    property string glyph
    property string label
    property string disabledReason

    text: glyph
    font.pixelSize: 18
    Accessible.name: label
    ToolTip.visible: hovered && label !== ""
    ToolTip.text: label
}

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
    ToolTip {
        objectName: "consoleToolTip"
        visible: root.hovered && root.label !== ""
        text: root.label
        // Below the button: above it, it would cover the row above.
        y: root.height + 4
    }
}

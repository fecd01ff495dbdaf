// Limits its content to a maximum width, centred. Without a maximum it takes
// the content width of the window's breakpoint; unbounded (a compact
// window) leaves the content as it is: full width, not centred.
import QtQuick
import Yosk.Core

Item {
    id: root
    default property alias content: holder.data
    property real maxWidth: NaN
    readonly property real effectiveMaxWidth: isNaN(maxWidth) ? AppTheme.contentMaxWidth(Window.width) : maxWidth
    readonly property bool bounded: isFinite(effectiveMaxWidth)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        objectName: "contentBoundsHolder"
        width: root.bounded ? Math.min(root.width, root.effectiveMaxWidth) : root.width
        height: root.height
        x: root.bounded ? (root.width - width) / 2 : 0
    }
}

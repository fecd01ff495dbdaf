// The controls of one row, in their order and on one line: look for the
// output again, change the output, play or pause, the secondary actions and
// Open. Which are shown and enabled comes from the row's roles (decided in
// C++).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Row {
    id: root
    required property var row
    required property var list
    property bool inlineRow: true

    spacing: 4

    ConsoleIconButton {
        objectName: "retryOutput"
        visible: root.row.retryOutput
        glyph: "↻"
        label: L10n.t.hostRetryOutput
        onClicked: root.list.retryOutput(root.row.deviceId)
    }
    ConsoleIconButton {
        objectName: "changeOutput"
        visible: root.inlineRow ? root.row.changeOutputInline : root.row.changeOutputStacked
        glyph: "♫"
        label: L10n.t.hostChangeOutput
        onClicked: root.list.changeOutput(root.row.deviceId)
    }
    Item {
        width: transport.width
        height: transport.height
        Button {
            id: transport
            objectName: "transport"
            enabled: root.row.transportEnabled
            text: (root.row.transportPlaying ? "❚❚  " : "▶  ") + root.row.transportLabel
            Accessible.name: root.row.transportAccessible
            onClicked: root.list.transport(root.row.deviceId)
        }
        // A disabled button takes no hover: the reason is shown from here.
        HoverHandler { id: transportHover }
        ToolTip {
            objectName: "consoleToolTip"
            visible: transportHover.hovered
            text: root.row.transportTooltip
            // Below the button: above it, it would cover the row above.
            y: transport.height + 4
        }
    }
    ConsoleIconButton {
        objectName: "moreOptions"
        visible: root.inlineRow
        glyph: "⋮"
        label: root.row.menuTooltip
        onClicked: menu.open()
        Menu {
            id: menu
            MenuItem {
                objectName: "menuChangeOutput"
                visible: root.row.menuOffersChange
                height: visible ? implicitHeight : 0
                text: L10n.t.hostChangeOutput
                onTriggered: root.list.changeOutput(root.row.deviceId)
            }
            MenuItem {
                objectName: "menuRemove"
                text: L10n.t.hostRemovePlayer
                onTriggered: root.list.removePlayer(root.row.deviceId)
            }
        }
    }
    ConsoleIconButton {
        objectName: "removePlayer"
        visible: !root.inlineRow
        glyph: "✂"
        label: L10n.t.hostRemovePlayer
        onClicked: root.list.removePlayer(root.row.deviceId)
    }
    Button {
        objectName: "open"
        visible: root.row.openAllowed
        flat: true
        text: L10n.t.hostOpen
        onClicked: root.list.open(root.row.deviceId)
    }
}

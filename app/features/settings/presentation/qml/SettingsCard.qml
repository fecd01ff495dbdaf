// A bordered card that stacks its children with a one-pixel divider between
// them (none after the last).
import QtQuick
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    default property alias rows: column.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight
    radius: 12
    color: AppTheme.surface
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    Column {
        id: column
        width: root.width
        // Dividers are drawn by the rows themselves (SettingsRow.divider).
    }
}

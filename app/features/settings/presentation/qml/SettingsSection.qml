// A titled section of the computer settings page: the title (16 pt bold)
// above its children, in a framed box with curved corners.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Rectangle {
    id: root
    property string title
    default property alias content: column.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: AppTheme.surface
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)
    Column {
        id: column
        x: 16; y: 16
        width: root.width - 32
        spacing: 10
        Label { text: root.title; color: "white"; font.pixelSize: 16; font.bold: true }
    }
}

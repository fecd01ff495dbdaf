// A small pill-shaped badge: a dot and the label in the status colour, on
// that colour at 15 % opacity.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Rectangle {
    id: root
    property int status: PillStatus.Playing
    property string label
    readonly property color statusColor: Widgets.pillColor(status)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 24
    radius: height / 2
    color: Qt.rgba(statusColor.r, statusColor.g, statusColor.b, 0.15)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            width: 6; height: 6; radius: 3
            anchors.verticalCenter: parent.verticalCenter
            color: root.statusColor
        }
        Label {
            objectName: "statusPillLabel"
            text: root.label
            color: root.statusColor
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}

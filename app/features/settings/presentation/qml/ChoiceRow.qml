// One option of a choice card: radio mark and label; the selected one on
// the accent background.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property string label
    property bool selected: false
    signal tapped()
    implicitHeight: 44
    implicitWidth: row.implicitWidth + 24
    radius: 10
    color: selected ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18) : "transparent"
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.checked: selected

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        Rectangle {
            width: 16; height: 16; radius: 8
            color: "transparent"
            border.width: 2
            border.color: root.selected ? AppTheme.primary : AppTheme.mutedGrey
            Rectangle {
                anchors.centerIn: parent
                width: 8; height: 8; radius: 4
                visible: root.selected
                color: AppTheme.primary
            }
        }
        Label { text: root.label; color: "white"; Layout.fillWidth: true; elide: Text.ElideRight }
    }
    MouseArea { anchors.fill: parent; onClicked: root.tapped() }
}

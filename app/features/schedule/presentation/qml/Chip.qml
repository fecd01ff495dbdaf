// A choice chip: filled with the primary colour while selected.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Rectangle {
    id: root
    property string label
    property bool selected: false
    signal tapped()
    implicitWidth: text.implicitWidth + 28
    implicitHeight: 34
    radius: 17
    color: selected ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.08)
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checked: selected
    Label {
        id: text
        anchors.centerIn: parent
        text: root.label
        color: root.selected ? "#101418" : "white"
        font.weight: root.selected ? Font.DemiBold : Font.Normal
    }
    MouseArea { anchors.fill: parent; onClicked: root.tapped() }
}

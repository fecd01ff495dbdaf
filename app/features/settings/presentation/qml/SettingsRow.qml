// One line of a SettingsCard: the label takes the free width, the value
// (text or the "Paired" pill) stands on the right.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property string label
    property string value
    property bool bold: false
    property bool pill: false
    property bool divider: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: 48

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        Label { text: root.label; color: AppTheme.lightGrey; Layout.fillWidth: true; elide: Text.ElideRight }
        StatusPill { visible: root.pill; label: root.value }
        Label {
            objectName: "settingsRowValue"
            visible: !root.pill
            text: root.value
            color: root.bold ? "white" : AppTheme.mutedGrey
            font.bold: root.bold
            elide: Text.ElideMiddle
            horizontalAlignment: Text.AlignRight
            Layout.maximumWidth: root.width * 0.6
        }
    }
    Rectangle {
        visible: root.divider
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }
}

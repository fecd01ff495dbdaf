// Zone, player and output in a framed box: side by side with arrows from
// 640 logical pixels, stacked below.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Frame {
    id: root
    property string zone
    property string player
    property string output
    property string accessibleLabel

    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleLabel
    background: Rectangle { radius: 12; color: "transparent"; border.color: Qt.rgba(1, 1, 1, 0.18) }

    component BindingItem: ColumnLayout {
        property string label
        property string value
        spacing: 2
        Label { text: parent.label; font.pixelSize: 12; color: AppTheme.mutedGrey }
        Label {
            text: parent.value; font.weight: Font.DemiBold
            wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }

    GridLayout {
        id: grid
        readonly property bool wide: root.width >= 640
        anchors.fill: parent
        columns: wide ? 5 : 1
        columnSpacing: 12
        BindingItem { label: L10n.t.hostBindingZone; value: root.zone; Layout.fillWidth: true }
        Label { visible: grid.wide; text: "→"; color: AppTheme.mutedGrey }
        BindingItem { label: L10n.t.hostBindingPlayer; value: root.player; Layout.fillWidth: true }
        Label { visible: grid.wide; text: "→"; color: AppTheme.mutedGrey }
        BindingItem { label: L10n.t.hostBindingOutput; value: root.output; Layout.fillWidth: true }
    }
}

// "How will this computer be used?": two radio tiles, the chosen one
// outlined in the accent colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property string selected: ""
    property bool singleEnabled: true
    signal chosen(string mode)
    spacing: 8

    Label { text: L10n.t.hostSetupUsageQuestion; font.bold: true }
    Repeater {
        model: [
            { mode: "single", title: L10n.t.hostSetupModeSingle, hint: L10n.t.hostSetupUsageSingleHint },
            { mode: "multi", title: L10n.t.hostSetupModeMulti, hint: L10n.t.hostSetupUsageMultiHint }
        ]
        Rectangle {
            required property var modelData
            readonly property bool usable: modelData.mode === "multi" || root.singleEnabled
            objectName: "mode_" + modelData.mode
            Layout.fillWidth: true
            implicitHeight: tile.implicitHeight + 20
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.05)
            border.width: root.selected === modelData.mode ? 2 : 1
            border.color: root.selected === modelData.mode ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.15)
            opacity: usable ? 1 : 0.45
            RowLayout {
                id: tile
                anchors.fill: parent
                anchors.margins: 10
                RadioButton {
                    checked: root.selected === parent.parent.modelData.mode
                    enabled: parent.parent.usable
                    onClicked: root.chosen(parent.parent.modelData.mode)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: tile.parent.modelData.title; font.bold: true }
                    Label {
                        text: tile.parent.modelData.hint
                        color: AppTheme.mutedGrey
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: parent.usable
                onClicked: root.chosen(parent.modelData.mode)
            }
        }
    }
}

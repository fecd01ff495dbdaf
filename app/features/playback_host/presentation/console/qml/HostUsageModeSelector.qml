// How the computer is used: one player or several. `selected` is "single",
// "multi" or ""; `changed(mode)` is called with the chosen one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property string selected
    property bool singleEnabled: true
    property var changed

    spacing: 8
    Label { text: L10n.t.hostUsageModeQuestion; font.weight: Font.DemiBold }

    // One radio tile (ModeOption) per choice.
    Repeater {
        model: [
            { mode: "single", title: L10n.t.hostUsageModeSingleTitle, body: L10n.t.hostUsageModeSingleBody },
            { mode: "multi", title: L10n.t.hostUsageModeMultiTitle, body: L10n.t.hostUsageModeMultiBody }
        ]
        RadioDelegate {
            id: option
            required property var modelData
            objectName: modelData.mode === "single" ? "modeSingle" : "modeMulti"
            Layout.fillWidth: true
            enabled: modelData.mode !== "single" || root.singleEnabled
            text: modelData.title
            checked: root.selected === modelData.mode
            onClicked: if (root.changed) root.changed(modelData.mode)
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: option.checked ? 2 : 1
                border.color: option.checked ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.18)
            }
            contentItem: ColumnLayout {
                Label { text: option.text; font.weight: Font.DemiBold; leftPadding: 40 }
                Label { text: option.modelData.body; color: AppTheme.mutedGrey; wrapMode: Text.WordWrap; leftPadding: 40; Layout.fillWidth: true }
            }
            indicator.x: 8
        }
    }
}

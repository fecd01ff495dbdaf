// One group of slot cards: the header (a toggle when collapsible), then,
// while expanded, the description, the cards or the empty message, and
// the add button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

ColumnLayout {
    id: root
    property var schedule: null
    property bool seasonal: false
    property string icon: ""
    property var group: ({})
    readonly property bool expanded: group.expanded === undefined || group.expanded
    spacing: 8

    ItemDelegate {
        objectName: "groupHeader"
        Layout.fillWidth: true
        enabled: !!root.group.collapsible
        Accessible.name: root.group.title || ""
        onClicked: root.schedule.setSeasonalExpanded(!root.expanded)
        contentItem: RowLayout {
            Label { text: root.icon; color: "white" }
            Label { Layout.fillWidth: true; text: root.group.title || ""; color: "white"; font.pixelSize: 16; font.weight: Font.DemiBold }
            Label { visible: !!root.group.collapsible; text: root.expanded ? "\u25B4" : "\u25BE"; color: AppTheme.mutedGrey }
        }
    }
    Label {
        visible: root.expanded && !!root.group.description
        Layout.fillWidth: true
        text: root.group.description || ""
        color: AppTheme.mutedGrey
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    MutedMessage {
        visible: root.expanded && (root.group.cards || []).length === 0 && !!root.group.emptyMessage
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 56 : 0
        message: root.group.emptyMessage || ""
    }
    Repeater {
        model: root.expanded ? (root.group.cards || []) : []
        delegate: ScheduleEntryCard {
            required property var modelData
            required property int index
            Layout.fillWidth: true
            card: modelData
            onEdit: root.schedule.edit(root.seasonal, index)
            onRemove: root.schedule.remove(root.seasonal, index)
            onRunNow: root.schedule.runNow(root.seasonal, index)
        }
    }
    Button {
        objectName: root.seasonal ? "addSeasonalSlot" : "addDefaultSlot"
        visible: root.expanded
        text: "+  " + (root.group.addLabel || "")
        flat: true
        onClicked: root.schedule.add(root.seasonal)
    }
}

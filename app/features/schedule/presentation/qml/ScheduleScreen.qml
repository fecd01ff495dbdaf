// A player's weekly schedule over a ScheduleScreenModel (`schedule`): the
// header with refresh, then progress, the load error, the read-only notice
// or the editor (updated-elsewhere banner, enable switch, zone line, the
// default and seasonal groups, the error line and Save). Pull to refresh.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var schedule: null
    readonly property string body: schedule ? schedule.body : "progress"

    ContentBounds {
        anchors.fill: parent
        Flickable {
            id: flick
            objectName: "scheduleFlick"
            width: parent.width
            height: root.height
            contentHeight: column.implicitHeight + 32
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            onDragEnded: if (contentY < -64) root.schedule.refresh()

            ColumnLayout {
                id: column
                x: 16
                width: flick.width - 32
                spacing: 12

                RowLayout {
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    Label {
                        objectName: "scheduleTitle"
                        Layout.fillWidth: true
                        text: L10n.t.scheduleTitle
                        color: "white"; font.pixelSize: 24; font.weight: Font.Bold
                    }
                    ToolButton {
                        objectName: "scheduleRefresh"
                        text: "\u21BB"
                        Accessible.name: L10n.t.scheduleRefresh
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.t.scheduleRefresh
                        onClicked: root.schedule.refresh()
                    }
                }

                BusyIndicator { Layout.alignment: Qt.AlignHCenter; visible: root.body === "progress"; running: visible }
                MutedMessage {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    visible: root.body === "failed"
                    message: root.schedule ? root.schedule.message : ""
                }
                Rectangle {
                    objectName: "readOnlyNotice"
                    visible: root.body === "readOnly"
                    Layout.fillWidth: true
                    implicitHeight: notice.implicitHeight + 24
                    radius: 10
                    color: "transparent"
                    border.color: AppTheme.mutedGrey
                    Label {
                        id: notice
                        anchors.fill: parent; anchors.margins: 12
                        text: "\u26BF  " + (root.schedule ? root.schedule.message : "")
                        color: "white"; wrapMode: Text.Wrap
                    }
                }

                ColumnLayout {
                    objectName: "editorBody"
                    visible: root.body === "editor"
                    Layout.fillWidth: true
                    spacing: 12

                    Rectangle {
                        objectName: "updatedElsewhere"
                        visible: !!root.schedule && root.schedule.updatedElsewhere
                        Layout.fillWidth: true
                        implicitHeight: 52
                        radius: 10
                        color: "transparent"
                        border.color: AppTheme.primary
                        RowLayout {
                            anchors.fill: parent; anchors.margins: 8
                            Label { Layout.fillWidth: true; text: "\u21C4  " + L10n.t.scheduleUpdatedElsewhere; color: "white"; elide: Text.ElideRight }
                            Button { text: L10n.t.scheduleReload; flat: true; onClicked: root.schedule.reload() }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label { Layout.fillWidth: true; text: L10n.t.scheduleEnable; color: "white"; font.pixelSize: 15 }
                        Switch {
                            objectName: "enableSwitch"
                            checked: !!root.schedule && root.schedule.enabled
                            onToggled: root.schedule.setEnabled(checked)
                        }
                    }
                    Label {
                        objectName: "zoneLine"
                        visible: text !== ""
                        text: root.schedule ? root.schedule.zoneLine : ""
                        color: AppTheme.mutedGrey
                        font.pixelSize: 12
                    }
                    ScheduleGroupSection {
                        objectName: "defaultGroup"
                        Layout.fillWidth: true
                        schedule: root.schedule
                        seasonal: false
                        icon: "\u21BB"
                        group: root.schedule ? root.schedule.defaults : ({})
                    }
                    ScheduleGroupSection {
                        objectName: "seasonalGroup"
                        Layout.fillWidth: true
                        schedule: root.schedule
                        seasonal: true
                        icon: "\u25A6"
                        group: root.schedule ? root.schedule.seasonal : ({})
                    }
                    Label {
                        objectName: "errorLine"
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: root.schedule ? root.schedule.errorLine : ""
                        color: AppTheme.error
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "saveButton"
                        Layout.fillWidth: true
                        highlighted: true
                        enabled: !!root.schedule && root.schedule.saveEnabled
                        text: root.schedule && root.schedule.saving ? "" : L10n.t.scheduleSave
                        BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: !!root.schedule && root.schedule.saving; running: visible }
                        onClicked: root.schedule.save()
                    }
                }
            }
        }
    }

    ScheduleUiHost { ui: root.schedule ? root.schedule.ui : null }
}

// One slot: times (with the moon and the overnight line), the season, the
// weekday chips, the source schedule, volume and shuffle badges, the
// channel line and a menu with "Play now" and "Delete". A tap edits; a
// swipe towards the start asks to delete.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yosk.Core

SwipeDelegate {
    id: root
    property var card: ({})
    signal edit()
    signal remove()
    signal runNow()
    padding: 12
    onClicked: edit()
    swipe.right: Rectangle {
        width: parent.width; height: parent.height
        color: AppTheme.error
        radius: 12
        Label { anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter; text: L10n.t.scheduleDelete; color: "white" }
    }
    swipe.onCompleted: { swipe.close(); remove() }
    background: Rectangle { radius: 12; color: Qt.rgba(1, 1, 1, 0.05) }

    contentItem: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Label { objectName: "cardTimes"; text: root.card.times || ""; color: "white"; font.pixelSize: 17; font.weight: Font.DemiBold }
                Label { visible: !!root.card.overnight; text: "\u263E"; color: AppTheme.mutedGrey }
            }
            Label { visible: !!root.card.overnight; text: L10n.t.scheduleOvernight; color: AppTheme.mutedGrey; font.pixelSize: 12 }
            Label { visible: !!root.card.seasonLabel; text: "\u25A6 " + (root.card.seasonLabel || ""); color: AppTheme.lightGrey; font.pixelSize: 12 }
            Flow {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: root.card.weekdays || []
                    delegate: Rectangle {
                        required property var modelData
                        width: dayLabel.implicitWidth + 12; height: 22; radius: 11
                        color: Qt.rgba(1, 1, 1, 0.1)
                        Label { id: dayLabel; anchors.centerIn: parent; text: parent.modelData; color: "white"; font.pixelSize: 11 }
                    }
                }
            }
            Label { visible: !!root.card.sourceName; Layout.fillWidth: true; text: root.card.sourceName || ""; color: AppTheme.mutedGrey; elide: Text.ElideRight; font.pixelSize: 12 }
            RowLayout {
                visible: !!root.card.volumeText || !!root.card.shuffle
                Label { visible: !!root.card.volumeText; text: "\u266A " + (root.card.volumeText || ""); color: "white"; font.pixelSize: 12; Accessible.name: root.card.volumeLabel || "" }
                Label { visible: !!root.card.shuffle; text: "\u21C4"; color: "white"; Accessible.name: L10n.t.scheduleShuffleBadge }
            }
            Label { objectName: "cardChannel"; Layout.fillWidth: true; text: root.card.channelLine || ""; color: AppTheme.lightGrey; elide: Text.ElideRight }
        }
        ToolButton {
            text: "\u22EE"
            onClicked: menu.open()
            Menu {
                id: menu
                MenuItem { text: L10n.t.schedulePlayNow; enabled: root.card.playNowEnabled !== false; onTriggered: root.runNow() }
                MenuItem { text: L10n.t.scheduleDelete; Material.foreground: AppTheme.error; onTriggered: root.remove() }
            }
        }
    }
}

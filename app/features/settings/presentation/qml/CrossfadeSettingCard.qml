// Crossfade on or off; inert (but shown) where the route cannot crossfade.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

SettingsCard {
    id: root
    property var model: null
    objectName: "crossfadeSettingCard"
    ColumnLayout {
        width: root.width
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 0
            Label { text: L10n.t.crossfadeLabel; color: "white"; Layout.fillWidth: true }
            Switch {
                objectName: "crossfadeSwitch"
                checked: root.model ? root.model.crossfadeOn : false
                enabled: root.model ? root.model.crossfadeReacts : false
                onToggled: root.model.setCrossfade(checked)
            }
        }
        SettingsNote {
            objectName: "crossfadeNote"
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 0
            text: root.model ? root.model.crossfadeNote : ""
        }
    }
}

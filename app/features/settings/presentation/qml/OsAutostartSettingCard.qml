// Launch at login. Draws an AutostartCardModel (`model`); reads the
// desktop's state again whenever the application comes back.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

SettingsCard {
    id: root
    property var model: null
    objectName: "osAutostartSettingCard"

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && root.model) root.model.resumed()
        }
    }
    ColumnLayout {
        width: root.width
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 0
            Label { text: L10n.t.autostartLabel; color: "white"; Layout.fillWidth: true }
            Switch {
                objectName: "autostartSwitch"
                checked: root.model ? root.model.on : false
                enabled: root.model ? root.model.reacts : false
                onToggled: root.model.setEnabled(checked)
            }
        }
        Label {
            objectName: "autostartNote"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            text: root.model ? root.model.note : ""
            color: root.model && root.model.noteBright ? "white" : AppTheme.mutedGrey
        }
        Button {
            objectName: "autostartOpenSettings"
            visible: root.model ? root.model.showOpenSettings : false
            flat: true
            text: L10n.t.autostartOpenSettings
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 8
            onClicked: root.model.openStartupSettings()
        }
        Item { implicitHeight: 8 }
    }
}

// "Send diagnostic logs": the consent switch, its note and the privacy link.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

SettingsCard {
    id: root
    property var model: null
    objectName: "telemetryConsentCard"
    ColumnLayout {
        width: root.width
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 0
            Label { text: L10n.t.telemetryLabel; color: "white"; Layout.fillWidth: true }
            Switch {
                objectName: "telemetrySwitch"
                checked: root.model ? root.model.consentOn : false
                onToggled: root.model.setConsent(checked)
            }
        }
        SettingsNote {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: L10n.t.telemetryNote
        }
        PrivacyPolicyLink {
            Layout.leftMargin: 16
            onOpen: root.model.openPrivacyPolicy()
        }
    }
}

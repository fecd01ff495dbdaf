// The pairing code, its approval and the on-site confirmation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    spacing: 12
    visible: body.showPairingCode === true

    Label {
        text: L10n.t.hostSetupPairingIntro
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    TextEdit {
        objectName: "pairingCode"
        text: root.body.pairingCode || ""
        readOnly: true
        selectByMouse: true
        color: "white"
        font.pixelSize: 44
        font.bold: true
        font.letterSpacing: 10
        horizontalAlignment: Text.AlignHCenter
        Accessible.name: root.body.pairingCodeAccessible || ""
        Layout.fillWidth: true
    }
    Label {
        objectName: "pairingStatus"
        text: root.body.pairingStatus || ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    RowLayout {
        visible: root.body.showOnsite === true
        spacing: 4
        Layout.fillWidth: true
        CheckBox {
            objectName: "pairingOnsite"
            checked: root.body.onsiteConfirmed === true
            enabled: true
            Accessible.name: L10n.t.hostSetupPairingOnsite
            onToggled: root.setup.confirmOnsite(checked)
        }
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: L10n.t.hostSetupPairingOnsite; wrapMode: Text.WordWrap; Layout.fillWidth: true }
            Label {
                text: L10n.t.hostSetupPairingOnsiteHint
                color: AppTheme.mutedGrey
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }
    Button {
        objectName: "pairingNewCode"
        visible: root.body.showNewCode === true
        text: L10n.t.hostSetupPairingNewCode
        Layout.alignment: Qt.AlignHCenter
        onClicked: root.setup.pairWithCode()
    }
}

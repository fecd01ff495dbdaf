// The consent question over the whole window: a modal barrier that a tap
// does not dismiss, the dialog centred on it, holding the focus and the
// back action while shown. Draws a TelemetryConsentGateModel (`model`).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

FocusScope {
    id: root
    property var model: null
    objectName: "telemetryConsentPrompt"
    anchors.fill: parent
    visible: !!model && model.promptVisible
    focus: visible
    z: 1000
    Keys.onBackPressed: (event) => { event.accepted = true }
    Keys.onEscapePressed: (event) => { event.accepted = true }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.54) }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onClicked: {} }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        height: Math.min(parent.height - 48, column.implicitHeight + 48)
        radius: 16
        color: AppTheme.surface
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12
            Label {
                objectName: "telemetryDialogTitle"
                text: L10n.t.telemetryDialogTitle
                color: "white"
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: [L10n.t.telemetryDialogBody1, L10n.t.telemetryDialogBody2, L10n.t.telemetryDialogBody3]
                        Label {
                            text: modelData
                            color: AppTheme.lightGrey
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                    }
                    PrivacyPolicyLink { onOpen: root.model.openPrivacyPolicy() }
                }
            }
            Label {
                objectName: "telemetryDialogFailure"
                visible: text.length > 0
                text: root.model ? root.model.failure : ""
                color: AppTheme.error
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "telemetryDontSend"
                    flat: true
                    text: L10n.t.telemetryDontSend
                    enabled: root.model ? !root.model.busy : false
                    onClicked: root.model.answer(false)
                }
                Button {
                    objectName: "telemetryTurnOn"
                    highlighted: true
                    text: L10n.t.telemetryTurnOn
                    enabled: root.model ? !root.model.busy : false
                    onClicked: root.model.answer(true)
                }
            }
        }
    }
}

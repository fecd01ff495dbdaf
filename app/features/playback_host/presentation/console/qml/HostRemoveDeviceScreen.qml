// The page of a player's "remove" route: sign in again, review, remove, and
// the outcome; the player keeps its name after it has left the host.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    required property var screen

    YoskScaffold {
        anchors.fill: parent
        visible: root.screen.loading
        BusyIndicator { anchors.centerIn: parent }
    }

    HostFrame {
        anchors.fill: parent
        visible: !root.screen.loading
        frame: root.screen.frame

        Flickable {
            anchors.fill: parent
            contentHeight: column.implicitHeight + 48
            clip: true
            ColumnLayout {
                id: column
                width: Math.min(720, parent.width - 48)
                x: (parent.width - width) / 2
                y: 24
                spacing: 16

                StatusNotice {
                    objectName: "playerGone"
                    visible: !root.screen.hasSubject
                    Layout.fillWidth: true
                    text: L10n.t.hostRemoveGone
                }
                Button {
                    objectName: "openListGone"
                    visible: !root.screen.hasSubject
                    highlighted: true
                    text: L10n.t.hostOpenPlayerList
                    onClicked: root.screen.openPlayerList()
                }

                ColumnLayout {
                    visible: root.screen.hasSubject
                    Layout.fillWidth: true
                    spacing: 16

                    RowLayout {
                        ConsoleIconButton { objectName: "back"; glyph: "←"; label: L10n.t.hostBack; onClicked: root.screen.cancel() }
                        Label { objectName: "removeTitle"; text: root.screen.title; font.pixelSize: 24; font.weight: Font.DemiBold; elide: Text.ElideRight; Layout.fillWidth: true }
                    }

                    ColumnLayout {
                        objectName: "credentials"
                        visible: root.screen.step === "authenticate"
                        Layout.fillWidth: true
                        spacing: 8
                        Label { text: L10n.t.hostReauthText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                        TextField { id: email; objectName: "email"; placeholderText: L10n.t.hostEmail; Layout.fillWidth: true; inputMethodHints: Qt.ImhEmailCharactersOnly }
                        TextField { id: password; objectName: "password"; placeholderText: L10n.t.hostPassword; echoMode: TextInput.Password; Layout.fillWidth: true }
                        Button {
                            objectName: "continue"
                            highlighted: true
                            enabled: !root.screen.signingIn
                            text: L10n.t.hostContinue
                            onClicked: root.screen.signIn(email.text, password.text)
                        }
                    }

                    DeviceBindingSummary {
                        visible: root.screen.step !== "authenticate"
                        Layout.fillWidth: true
                        zone: root.screen.zoneName
                        player: root.screen.playerName
                        output: root.screen.outputName
                        accessibleLabel: root.screen.bindingLabel
                    }
                    StatusNotice {
                        objectName: "dangerNotice"
                        visible: root.screen.step === "review"
                        Layout.fillWidth: true
                        glyph: "⚠"
                        text: L10n.t.hostRemoveDanger
                    }
                    Label { visible: root.screen.step === "review"; text: L10n.t.hostRemoveOthersKeepPlaying; color: AppTheme.mutedGrey }
                    BusyIndicator { visible: root.screen.step === "removing" }
                    StatusNotice {
                        objectName: "pendingNotice"
                        visible: root.screen.step === "pendingNetwork"
                        Layout.fillWidth: true
                        glyph: "☁"
                        text: L10n.t.hostRemovePendingNetwork
                    }
                    StatusNotice {
                        objectName: "removedNotice"
                        visible: root.screen.step === "removed"
                        Layout.fillWidth: true
                        glyph: "✓"
                        tone: "#66BB6A"
                        text: L10n.t.hostRemoveDone
                    }
                    Label {
                        objectName: "removeFailure"
                        visible: root.screen.failureText !== ""
                        text: root.screen.failureText
                        color: AppTheme.error
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        visible: root.screen.step === "review"
                        spacing: 8
                        Button { objectName: "cancel"; flat: true; text: L10n.t.hostCancel; onClicked: root.screen.cancel() }
                        Button {
                            objectName: "remove"
                            highlighted: true
                            Material.accent: "#E57373"
                            text: "✂  " + root.screen.title
                            onClicked: root.screen.remove()
                        }
                    }
                    Button {
                        objectName: "openList"
                        visible: root.screen.step === "pendingNetwork" || root.screen.step === "removed"
                        highlighted: true
                        text: L10n.t.hostOpenPlayerList
                        onClicked: root.screen.openPlayerList()
                    }
                }
            }
        }
    }
}

// The pairing screen: the wordmark, the title and instruction, the body of
// the pairing state (a spinner, the code card, or a failure with "New code")
// and the link to the sign-in screen. Draws `pairing` (PairingScreenModel).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    property var pairing: null

    ContentBounds {
        anchors.fill: parent
        maxWidth: AppTheme.isWide(root.width) ? 480 : Infinity

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Item { Layout.fillHeight: true }
            YoskWordmark {
                id: wordmark
                wordmarkHeight: 40
                Layout.preferredHeight: 40
                Layout.preferredWidth: 40 * wordmark.aspect
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "pairingTitle"
                text: root.pairing ? root.pairing.title : ""
                font.pixelSize: 24
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "pairingInstruction"
                text: root.pairing ? root.pairing.instruction : ""
                color: AppTheme.lightGrey
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }

            BusyIndicator {
                objectName: "pairingSpinner"
                visible: root.pairing && root.pairing.body === "spinner"
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            Rectangle {
                objectName: "pairingCodeCard"
                visible: root.pairing && root.pairing.body === "code"
                Layout.fillWidth: true
                Layout.preferredHeight: 96
                radius: 16
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.10)
                Label {
                    objectName: "pairingCode"
                    anchors.centerIn: parent
                    text: root.pairing ? root.pairing.code : ""
                    font.pixelSize: 40
                    font.bold: true
                    font.letterSpacing: 6
                }
            }
            Label {
                objectName: "pairingBodyText"
                text: root.pairing ? root.pairing.bodyText : ""
                color: root.pairing && root.pairing.body === "failure" ? AppTheme.error : AppTheme.lightGrey
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Button {
                objectName: "pairingRetryButton"
                visible: root.pairing && root.pairing.showRetry
                highlighted: true
                text: root.pairing ? root.pairing.retryLabel : ""
                Layout.alignment: Qt.AlignHCenter
                onClicked: root.pairing.retry()
            }
            OnboardingDoorLink {
                objectName: "pairingSignInLink"
                label: root.pairing ? root.pairing.signInLink : ""
                Layout.fillWidth: true
                onActivated: root.pairing.openSignIn()
            }
            Item { Layout.fillHeight: true }
        }
    }
}

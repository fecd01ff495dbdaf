// The failure screen: what went wrong, "Try again" and "Sign in again",
// the failure text of an action that failed and the support line; the
// report question, the sign-in-again question and the report's outcome as
// dialogs the model opens.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yosk.Core

StartupPage {
    id: root
    required property var model
    headline: model.headline
    body: model.body

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        StartupButton {
            objectName: "startupTryAgain"
            glyph: "\u27f3"
            text: root.model.tryAgainLabel
            enabled: root.model.buttonsEnabled
            onClicked: root.model.tryAgain()
        }
        StartupButton {
            objectName: "startupSignInAgain"
            glyph: "\u2192"
            filled: false
            text: root.model.signInAgainLabel
            enabled: root.model.buttonsEnabled
            onClicked: root.model.signInAgain()
        }
    }
    BusyIndicator {
        objectName: "startupBusy"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        visible: root.model.busy
        running: visible
        Material.accent: AppTheme.primary
    }
    Label {
        objectName: "startupFailureText"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.model.failureText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: AppTheme.error
    }
    TextEdit {
        objectName: "startupSupportLine"
        Layout.fillWidth: true
        Layout.topMargin: 16
        text: root.model.supportLine
        readOnly: true
        selectByMouse: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: AppTheme.mutedGrey
        selectionColor: AppTheme.primary
    }

    StartupDialog {
        parent: Overlay.overlay
        namePrefix: "startupDialog"
        open: root.model.dialog.length > 0
        dismissible: root.model.dialog === "signInAgain"
        focusConfirm: root.model.dialog !== "signInAgain"
        title: root.model.dialogTitle
        text: root.model.dialogText
        declineLabel: root.model.dialogDecline
        confirmLabel: root.model.dialogConfirm
        onAnswered: (confirmed) => root.model.answerDialog(confirmed)
    }
}

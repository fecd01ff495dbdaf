// The settings card that sends an error report: a bordered panel with its
// label and the Send button on one row and the note of the upload status
// below (in the error colour after a failure). The button asks the venue
// first. It draws its view model (`model`): cardLabel, cardButton,
// cardButtonEnabled, cardNote, cardNoteError, sendFromCard(), and the venue
// dialog's venueRequestOpen, venueTitle, venueBody, venueConfirm,
// venueCancel, answerVenue(confirmed).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property var model: null

    objectName: "sendDiagnosticsCard"
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: "transparent"
    border.color: Qt.rgba(1, 1, 1, 0.16)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                objectName: "sendDiagnosticsLabel"
                Layout.fillWidth: true
                text: root.model ? root.model.cardLabel : ""
                font.bold: true
                font.pixelSize: 16
                color: "white"
                wrapMode: Text.Wrap
            }
            FilledButton {
                objectName: "sendDiagnosticsButton"
                text: root.model ? root.model.cardButton : ""
                enabled: !!root.model && root.model.cardButtonEnabled
                onClicked: root.model.sendFromCard()
            }
        }
        Label {
            objectName: "sendDiagnosticsNote"
            Layout.fillWidth: true
            text: root.model ? root.model.cardNote : ""
            wrapMode: Text.Wrap
            color: root.model && root.model.cardNoteError ? AppTheme.error : AppTheme.mutedGrey
            font.pixelSize: 13
        }
    }

    DiagnosticsConfirmDialog {
        namePrefix: "diagnosticsVenue"
        parent: Overlay.overlay
        open: !!root.model && root.model.venueRequestOpen
        dismissible: true
        title: root.model ? root.model.venueTitle : ""
        body: root.model ? root.model.venueBody : ""
        confirmLabel: root.model ? root.model.venueConfirm : ""
        cancelLabel: root.model ? root.model.venueCancel : ""
        privacyPolicyFailure: root.model ? root.model.privacyPolicyFailure : ""
        onAnswered: (confirmed) => { if (root.model) root.model.answerVenue(confirmed) }
        onPrivacyPolicyRequested: if (root.model) root.model.openPrivacyPolicy()
    }
}

// Asks before a diagnostics report leaves the device: the title, the
// scrollable explanation of what is checked and sent with the link to the
// privacy policy (`privacyPolicyRequested`; `privacyPolicyFailure` tells
// when it could not open), and two buttons (the
// cancel label answers false, the confirm label true). Shown while `open`;
// a dismissible one also closes, as a "no", on a tap beside it. Every close
// is reported once through `answered`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Popup {
    id: root
    property bool open: false
    property bool dismissible: false
    property string title
    property string body
    property string confirmLabel
    property string cancelLabel
    property string namePrefix: "diagnosticsDialog"
    property string privacyPolicyFailure
    signal answered(bool confirmed)
    signal privacyPolicyRequested()

    property bool confirmed: false

    modal: true
    // A dark wash: the style's own is light grey on the dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    closePolicy: dismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    visible: open
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    padding: 24
    background: Rectangle { color: AppTheme.surface; radius: 16; border.color: Qt.rgba(1, 1, 1, 0.08) }
    onAboutToShow: confirmed = false
    onClosed: root.answered(root.confirmed)

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            objectName: root.namePrefix + "Title"
            Layout.fillWidth: true
            text: root.title
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
            color: "white"
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(bodyColumn.implicitHeight, 280)
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                id: bodyColumn
                width: parent.width
                spacing: 4
                Label {
                    objectName: root.namePrefix + "Body"
                    Layout.fillWidth: true
                    text: root.body
                    wrapMode: Text.Wrap
                    color: AppTheme.lightGrey
                }
                Button {
                    id: policyLink
                    objectName: root.namePrefix + "PrivacyPolicy"
                    text: L10n.t.privacyPolicy
                    flat: true
                    leftPadding: 0
                    contentItem: Label {
                        text: policyLink.text
                        color: AppTheme.primary
                        font.underline: true
                    }
                    background: Item {}
                    onClicked: root.privacyPolicyRequested()
                }
                Label {
                    objectName: root.namePrefix + "PrivacyPolicyFailure"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.privacyPolicyFailure
                    wrapMode: Text.Wrap
                    color: AppTheme.error
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: root.namePrefix + "Cancel"
                text: root.cancelLabel
                flat: true
                font.capitalization: Font.MixedCase  // the text as written
                onClicked: { root.confirmed = false; root.close() }
            }
            FilledButton {
                objectName: root.namePrefix + "Confirm"
                text: root.confirmLabel
                onClicked: { root.confirmed = true; root.close() }
            }
        }
    }
}

// A start-up dialog: the title, a selectable text and up to two buttons (a
// text button that declines, a filled one that confirms). `focusConfirm`
// says which button takes the focus. Every close is reported once through
// `answered`; only the confirming button answers true.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Popup {
    id: root
    property bool open: false
    property bool dismissible: false
    property bool focusConfirm: true
    property string title
    property string text
    property string declineLabel
    property string confirmLabel
    property string namePrefix: "startupDialog"
    signal answered(bool confirmed)

    property bool confirmed: false

    modal: true
    // A dark wash: the style's own is light grey on the dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    focus: true
    closePolicy: dismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.CloseOnEscape
    visible: open
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, (parent ? parent.width : 480) - 32)
    padding: 24
    background: Rectangle { color: AppTheme.surface; radius: 16; border.color: Qt.rgba(1, 1, 1, 0.08) }
    onAboutToShow: confirmed = false
    onOpened: (root.focusConfirm || !declineButton.visible ? confirmButton : declineButton).forceActiveFocus()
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
        TextEdit {
            objectName: root.namePrefix + "Text"
            Layout.fillWidth: true
            text: root.text
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            color: AppTheme.lightGrey
            selectionColor: AppTheme.primary
            font.pixelSize: 14
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                id: declineButton
                objectName: root.namePrefix + "Decline"
                visible: root.declineLabel.length > 0
                flat: true
                text: root.declineLabel
                font.capitalization: Font.MixedCase
                onClicked: { root.confirmed = false; root.close() }
            }
            StartupButton {
                id: confirmButton
                objectName: root.namePrefix + "Confirm"
                text: root.confirmLabel
                onClicked: { root.confirmed = true; root.close() }
            }
        }
    }
}

// Wraps the shell: transparent while an output device exists; while none
// does, the "No audio output device" dialog lies over its child. The dialog
// closes itself when the status changes. Draws `gate` (player.outputGate).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var gate: null
    default property alias content: holder.data

    Item { id: holder; anchors.fill: parent }

    Component.onCompleted: if (gate) gate.shown()

    Dialog {
        id: dialog
        objectName: "outputDialog"
        parent: root
        anchors.centerIn: parent
        width: Math.min(440, root.width - 32)
        modal: true
        // A dark wash: the style's own is light grey on the dark theme.
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
        closePolicy: Popup.NoAutoClose
        visible: !!root.gate && root.gate.dialogOpen
        title: root.gate ? root.gate.title : ""
        // One card behind title, text and buttons.
        background: Rectangle {
            radius: 14
            color: "#1B2333"
            border.color: Qt.rgba(1, 1, 1, 0.08)
        }
        header: Label {
            text: dialog.title
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            padding: 24
            bottomPadding: 8
        }

        ColumnLayout {
            width: parent.width
            spacing: 8
            DialogParagraph { Layout.fillWidth: true; text: root.gate ? root.gate.body : "" }
            Label {
                objectName: "gatePickerMessage"
                Layout.fillWidth: true
                visible: text !== ""
                text: root.gate ? root.gate.pickerMessage : ""
                color: AppTheme.primary
                wrapMode: Text.Wrap
            }
        }
        footer: DialogButtonBox {
            background: null
            Button {
                objectName: "gateHelpButton"
                flat: true
                text: root.gate ? root.gate.getHelpLabel : ""
                font.capitalization: Font.MixedCase
                onClicked: root.gate.getHelp()
            }
            Button {
                objectName: "gateSettingsButton"
                flat: true
                text: root.gate ? root.gate.openSettingsLabel : ""
                font.capitalization: Font.MixedCase
                onClicked: root.gate.openSoundSettings()
            }
        }
    }
}

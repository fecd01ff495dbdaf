// The exit question of a frame model, shown while its exitQuestionOpen:
// "Keep app open" is focused first, and Enter or any dismissal keeps the
// app open. The frame's way out and the window's close both ask with it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: root
    property var frame: null
    objectName: "exitDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // A dark wash: the style's own is light grey on the dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    visible: !!root.frame && root.frame.exitQuestionOpen
    title: root.frame ? root.frame.exitTitle : ""
    width: Math.min(480, (parent ? parent.width : 512) - 32)
    onRejected: if (root.frame) root.frame.answerExit(false)
    onOpened: keepOpen.forceActiveFocus()
    onClosed: if (root.frame && root.frame.exitQuestionOpen) root.frame.answerExit(false)
    contentItem: ColumnLayout {
        spacing: 8
        Label {
            text: root.frame ? root.frame.exitBody : ""
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Repeater {
            model: root.frame ? root.frame.exitPlayers : []
            Label { text: modelData; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        }
    }
    footer: DialogButtonBox {
        Button {
            id: keepOpen
            objectName: "exitKeepOpen"
            text: root.frame ? root.frame.exitKeepOpen : ""
            focus: true
            // Enter keeps the app open, like a click on the focused answer.
            Keys.onReturnPressed: root.frame.answerExit(false)
            Keys.onEnterPressed: root.frame.answerExit(false)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "exitConfirm"
            text: root.frame ? root.frame.exitConfirm : ""
            flat: true
            onClicked: root.frame.answerExit(true)
        }
    }
}

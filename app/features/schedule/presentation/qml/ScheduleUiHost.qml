// Shows what a ScheduleUiBridge (`ui`) asks for: snack bars at the bottom
// (one at a time; with an action it stays until dismissed or used, without
// one it closes after four seconds), the delete and version-conflict
// dialogs, and the slot form sheet with its channel picker.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Yosk.Core

Item {
    id: root
    property var ui: null
    anchors.fill: parent

    property int barId: 0
    property string barText: ""
    property string barAction: ""
    property var queue: []

    function showNext() {
        if (barId !== 0 || queue.length === 0) return
        const next = queue.shift()
        barId = next.id; barText = next.text; barAction = next.action
        if (barAction === "") autoClose.restart()
    }
    function closeBar() {
        if (barId === 0) return
        const id = barId
        barId = 0
        // A page going away takes its bridge first; the bridge answers its own bars then.
        if (root.ui) root.ui.snackBarClosed(id)
        showNext()
    }
    // Bars and sheets belong to the bridge they came from.
    onUiChanged: {
        autoClose.stop()
        barId = 0
        queue = []
        formSheet.close()
        dialog.answered = true
        dialog.close()
    }

    Connections {
        target: root.ui
        function onSnackBar(id, text, actionLabel) {
            root.queue.push({id: id, text: text, action: actionLabel})
            root.showNext()
        }
        function onDialogRequested(id, kind) {
            dialog.requestId = id
            dialog.kind = kind
            dialog.open()
        }
        function onFormRequested(form) {
            formSheet.form = form
            formSheet.open()
        }
    }

    Timer { id: autoClose; interval: 4000; onTriggered: root.closeBar() }

    Rectangle {
        objectName: "scheduleSnackBar"
        visible: root.barId !== 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        height: 52
        radius: 8
        color: "#2A3342"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            Label {
                objectName: "scheduleSnackBarText"
                Layout.fillWidth: true
                text: root.barText
                color: "white"
                elide: Text.ElideRight
            }
            Button {
                objectName: "scheduleSnackBarAction"
                visible: root.barAction !== ""
                flat: true
                text: root.barAction
                onClicked: { if (root.ui) root.ui.snackBarAction(root.barId); root.closeBar() }
            }
            ToolButton {
                visible: root.barAction !== ""
                text: "\u2715"
                onClicked: root.closeBar()
            }
        }
    }

    Dialog {
        id: dialog
        objectName: "scheduleDialog"
        property int requestId: 0
        property string kind: ""
        property bool answered: false
        anchors.centerIn: parent
        modal: true
        // A dark wash: the style's own is light grey on the dark theme.
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
        title: kind === "delete" ? L10n.t.scheduleDeleteTitle : ""
        onOpened: answered = false
        Label {
            visible: dialog.kind === "versionConflict"
            text: L10n.t.scheduleSaveErrorVersionConflict
            wrapMode: Text.Wrap
            width: 360
            color: "white"
        }
        footer: DialogButtonBox {
            Button {
                visible: dialog.kind === "delete"
                text: L10n.t.scheduleCancel
                flat: true
                onClicked: dialog.close()
            }
            Button {
                text: dialog.kind === "delete" ? L10n.t.scheduleDelete : L10n.t.scheduleReload
                flat: true
                Material.foreground: dialog.kind === "delete" ? AppTheme.error : AppTheme.primary
                onClicked: { dialog.answered = true; if (root.ui) root.ui.answerDialog(dialog.requestId, true); dialog.close() }
            }
        }
        onClosed: if (!answered && root.ui) root.ui.answerDialog(requestId, false)
    }

    ScheduleEntryFormSheet {
        id: formSheet
        width: parent.width
        height: parent.height
    }
}

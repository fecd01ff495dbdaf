// The frame of every console page: a header bar with the wordmark, the
// computer's name, the way to the computer settings and the way out with
// its confirmation; the page's content fills the rest.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    required property var frame
    property bool showSettings: true
    default property alias content: body.data

    header: Item {
        implicitHeight: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            YoskWordmark {
                wordmarkWidth: 104
                Layout.preferredWidth: width
                Layout.preferredHeight: height
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                objectName: "frameSubtitle"
                text: root.frame.subtitle
                color: AppTheme.mutedGrey
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            ConsoleIconButton {
                objectName: "frameSettings"
                visible: root.showSettings
                glyph: "⚙"
                label: L10n.t.hostComputerSettings
                onClicked: root.frame.openSettings()
            }
            ConsoleIconButton {
                objectName: "frameExitIcon"
                visible: root.width < 600
                glyph: "⎋"
                label: L10n.t.hostExitApp
                onClicked: root.frame.exitApp()
            }
            Button {
                objectName: "frameExit"
                visible: root.width >= 600
                flat: true
                text: "⎋  " + L10n.t.hostExitApp
                onClicked: root.frame.exitApp()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.12)
        }
    }

    Item {
        id: body
        anchors.fill: parent
    }

    Dialog {
        id: exitDialog
        objectName: "exitDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: root.frame.exitQuestionOpen
        title: root.frame.exitTitle
        width: Math.min(480, root.width - 32)
        onRejected: root.frame.answerExit(false)
        onOpened: keepOpen.forceActiveFocus()
        onClosed: if (root.frame.exitQuestionOpen) root.frame.answerExit(false)
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                text: root.frame.exitBody
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Repeater {
                model: root.frame.exitPlayers
                Label { text: modelData; wrapMode: Text.WordWrap; Layout.fillWidth: true }
            }
        }
        footer: DialogButtonBox {
            Button {
                id: keepOpen
                objectName: "exitKeepOpen"
                text: root.frame.exitKeepOpen
                focus: true
                // Enter keeps the app open, like a click on the focused answer.
                Keys.onReturnPressed: root.frame.answerExit(false)
                Keys.onEnterPressed: root.frame.answerExit(false)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "exitConfirm"
                text: root.frame.exitConfirm
                flat: true
                onClicked: root.frame.answerExit(true)
            }
        }
    }
}

// A centred, muted message for empty lists and load errors, with a text
// button below it when an action is given (it then needs its label).
import QtQuick
import QtQuick.Controls
import Yosk.Core

Item {
    id: root
    property string message
    property string actionLabel
    property var action: null

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Component.onCompleted: {
        if (action && !actionLabel)
            console.error("MutedMessage: an action needs an action label")
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width > 0 ? root.width : implicitWidth, Math.max(messageLabel.implicitWidth, button.implicitWidth))
        spacing: 8

        Label {
            id: messageLabel
            objectName: "mutedMessageText"
            width: parent.width
            text: root.message
            color: AppTheme.mutedGrey
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        Button {
            id: button
            objectName: "mutedMessageAction"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !!root.action
            flat: true
            text: root.actionLabel
            font.capitalization: Font.MixedCase  // the text as written
            onClicked: root.action()
        }
    }
}

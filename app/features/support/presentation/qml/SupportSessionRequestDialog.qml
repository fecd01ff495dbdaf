// The venue's answer to a support request: who asks, why, for which access
// and how long, and Decline or Allow. Neither the back action nor a tap
// beside it closes it; it follows `model.requestOpen`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Popup {
    id: root
    property var model: null

    objectName: "supportRequestDialog"
    modal: true
    // A dark wash: the style's own is light grey on the dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    closePolicy: Popup.NoAutoClose
    visible: !!model && model.requestOpen
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    padding: 24
    background: Rectangle { color: AppTheme.surface; radius: 16; border.color: Qt.rgba(1, 1, 1, 0.08) }

    component Row2: ColumnLayout {
        property string label
        property string value
        property string name
        Layout.fillWidth: true
        spacing: 2
        Label { text: parent.label; font.bold: true; color: "white" }
        Label {
            objectName: parent.name
            Layout.fillWidth: true
            text: parent.value
            wrapMode: Text.Wrap
            color: AppTheme.lightGrey
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "supportRequestTitle"
            Layout.fillWidth: true
            text: root.model ? root.model.requestTitle : ""
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
            color: "white"
        }
        Row2 { label: root.model ? root.model.requesterLabel : ""; value: root.model ? root.model.requester : ""; name: "supportRequestRequester" }
        Row2 { label: root.model ? root.model.reasonLabel : ""; value: root.model ? root.model.reason : ""; name: "supportRequestReason" }
        Row2 { label: root.model ? root.model.accessLabel : ""; value: root.model ? root.model.access : ""; name: "supportRequestAccess" }
        Label {
            objectName: "supportRequestScopes"
            Layout.fillWidth: true
            text: root.model ? root.model.scopeLines : ""
            wrapMode: Text.Wrap
            color: AppTheme.lightGrey
        }
        Row2 { label: root.model ? root.model.durationLabel : ""; value: root.model ? root.model.duration : ""; name: "supportRequestDuration" }
        Row2 { label: root.model ? root.model.expiresLabel : ""; value: root.model ? root.model.expires : ""; name: "supportRequestExpires" }
        Label {
            Layout.fillWidth: true
            text: root.model ? root.model.note : ""
            wrapMode: Text.Wrap
            color: AppTheme.mutedGrey
            font.pixelSize: 13
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "supportRequestDecline"
                text: root.model ? root.model.declineLabel : ""
                flat: true
                onClicked: root.model.decline()
            }
            Button {
                objectName: "supportRequestAllow"
                text: root.model ? root.model.allowLabel : ""
                highlighted: true
                onClicked: root.model.allow()
            }
        }
    }
}

// The player is ready; music has not started.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    spacing: 16

    Label {
        text: "\u2714"
        color: AppTheme.primary
        font.pixelSize: 64
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: L10n.t.hostSetupCompleteText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Button {
        objectName: "completionOpen"
        highlighted: true
        text: root.body.completionButton || ""
        Layout.alignment: Qt.AlignHCenter
        onClicked: root.setup.openDestination()
    }
    Button {
        objectName: "completionAddPlayer"
        visible: root.body.showAddPlayer === true
        text: "+  " + L10n.t.hostSetupAddPlayer
        Layout.alignment: Qt.AlignHCenter
        onClicked: root.setup.addPlayer()
    }
}

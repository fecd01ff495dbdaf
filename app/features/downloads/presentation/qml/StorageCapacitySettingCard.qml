// The storage limit alone, for the computer's settings: title, choices,
// and the applying and failure texts. Draws `downloads.storage`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Pane {
    id: root
    property var downloads: null
    readonly property var storage: downloads ? downloads.storage : null
    padding: 16
    background: Rectangle { radius: 14; color: Qt.rgba(1, 1, 1, 0.05) }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10
        Label {
            objectName: "storageTitle"
            text: root.storage ? root.storage.title : ""
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        StorageChoices {
            objectName: "storageChoices"
            Layout.fillWidth: true
            storage: root.storage
        }
        StorageNote { objectName: "storageBusyText"; text: root.storage ? root.storage.busyText : "" }
        StorageNote {
            objectName: "storageFailureText"
            text: root.storage ? root.storage.failureText : ""
            color: AppTheme.error
        }
    }
}

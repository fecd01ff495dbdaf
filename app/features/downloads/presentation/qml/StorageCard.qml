// The storage card of the settings screen: the storage limit's choices and
// what the cache says about it (applying, over the limit, full, failed).
// Draws `downloads.storage`.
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
            objectName: "storageOverLimitText"
            text: root.storage ? root.storage.overLimitText : ""
            color: "#F5B041"
        }
        StorageNote {
            objectName: "storageFullText"
            text: root.storage ? root.storage.storageFullText : ""
            color: "#F5B041"
        }
        StorageNote {
            objectName: "storageFailureText"
            text: root.storage ? root.storage.failureText : ""
            color: AppTheme.error
        }
    }
}

// An unfinished setup, upgrade or damaged configuration being finished.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    spacing: 12

    BusyIndicator {
        visible: root.body.recoverySpinner === true
        running: visible
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
    }
    Label {
        objectName: "recoveryText"
        text: root.body.recoveryText || ""
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}

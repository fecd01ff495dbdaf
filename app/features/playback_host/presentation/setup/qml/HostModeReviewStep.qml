// The usage-mode change about to be applied.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    spacing: 12

    Label {
        objectName: "modeReviewTitle"
        text: root.body.modeReviewTitle || ""
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    ConfirmationNotice {
        text: root.body.notice || ""
        Layout.fillWidth: true
    }
}

// After "Sign in again": asks the venue to close the app and open it again.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

StartupPage {
    id: root
    required property var model
    headline: model.headline
    body: model.body

    Item {
        Layout.fillWidth: true
        implicitHeight: closeButton.implicitHeight
        StartupButton {
            id: closeButton
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "startupCloseApp"
            glyph: "\u2715"
            text: root.model.closeLabel
            focus: true
            Component.onCompleted: forceActiveFocus()
            onClicked: root.model.closeApp()
        }
    }
}

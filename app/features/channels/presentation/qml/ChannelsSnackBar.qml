// The page's message area: each `message` of the model, and each text
// given to `show`, for four seconds.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Rectangle {
    id: root
    property var model: null
    property alias text: label.text
    objectName: "channelsSnackBar"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 32, label.implicitWidth + 32)
    height: label.implicitHeight + 24
    radius: 8
    color: "#2A3140"
    visible: false
    Label {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.parent.width - 64)
        wrapMode: Text.Wrap
    }
    Timer {
        id: hide
        interval: 4000
        onTriggered: root.visible = false
    }
    function show(text) {
        label.text = text
        root.visible = true
        hide.restart()
    }
    Connections {
        target: root.model
        function onMessage(text) { root.show(text) }
    }
}

// The start-up screen: the brand background with the wordmark and a small
// progress indicator below it, nothing else.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    color: "#1c2536"

    Column {
        anchors.centerIn: parent
        spacing: 28

        // The product wordmark.
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "YOSK ZUV"
            color: "#8fd3c5"
            font.pixelSize: 44
            font.weight: Font.Bold
            font.letterSpacing: 8
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            running: true
            palette.dark: "#8fd3c5"
            palette.text: "#8fd3c5"
            palette.windowText: "#8fd3c5"
        }
    }
}

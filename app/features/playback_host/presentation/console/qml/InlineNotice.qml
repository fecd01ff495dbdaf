// A card with a warning icon, a text and a text button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Frame {
    id: root
    property string text
    property string actionLabel
    property var action

    background: Rectangle { radius: 12; color: Qt.rgba(1, 0.7, 0.2, 0.10); border.color: Qt.rgba(1, 0.7, 0.2, 0.4) }
    RowLayout {
        anchors.fill: parent
        spacing: 12
        Label { text: "⚠"; color: "#FFB74D"; font.pixelSize: 20 }
        Label { text: root.text; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        Button { text: root.actionLabel; flat: true; onClicked: if (root.action) root.action() }
    }
}

// A tinted box with an icon and a text, announced as it changes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: root
    property string glyph: "ⓘ"
    property color tone: "#FFB74D"
    property string text

    radius: 12
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    implicitHeight: row.implicitHeight + 24
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Label { text: root.glyph; color: root.tone; font.pixelSize: 20 }
        Label { objectName: "statusNoticeText"; text: root.text; wrapMode: Text.WordWrap; Layout.fillWidth: true }
    }
}

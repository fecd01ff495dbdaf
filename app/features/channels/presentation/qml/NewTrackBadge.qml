// The "NEW" pill beside a recently added track.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Rectangle {
    readonly property color mint: "#5EEAD4"
    implicitWidth: badgeText.implicitWidth + 14
    implicitHeight: badgeText.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(mint.r, mint.g, mint.b, 0.16)
    Label {
        id: badgeText
        anchors.centerIn: parent
        text: L10n.t.newTrackBadge
        color: parent.mint
        font.pixelSize: 10
        font.weight: Font.Black
        font.letterSpacing: 0.6
    }
}

// The player page for wide windows: the page content on the app's
// background, with a close button (`closeAction`) at the top left.
import QtQuick
import QtQuick.Controls
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    property var player: null
    property var closeAction: null

    PlayerIconButton {
        objectName: "pageCloseButton"
        x: 16; y: 12
        glyph: "close"
        glyphSize: 16
        label: L10n.t.playerClose
        visible: !!root.closeAction
        onClicked: root.closeAction()
    }
    PlayerPageContent {
        objectName: "pageContent"
        anchors.fill: parent
        anchors.margins: 48
        anchors.topMargin: 56
        player: root.player
        wide: true
    }
}

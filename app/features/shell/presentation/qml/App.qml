// The root of every screen: the router's current page, a player's pages
// inside its runtime scope. Texts follow L10n, so a language switch changes
// every text at once; the window title stays the app's name.
import QtQuick
import Yosk.Core
import Yosk.HostConsole

Item {
    id: root
    property var app: null

    Loader {
        anchors.fill: parent
        active: !!root.app
        sourceComponent: root.app && root.app.inPlayer ? playerScope : hostPage
    }
    // The window's close asks here while players play.
    HostExitDialog {
        frame: root.app ? root.app.exitQuestion : null
    }
    Component {
        id: hostPage
        ShellPageContent { app: root.app }
    }
    Component {
        id: playerScope
        DeviceRuntimeScope { app: root.app }
    }
}

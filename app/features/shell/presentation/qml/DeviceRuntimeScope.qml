// A player's pages while it runs (they read its own container through
// app.player), with the player page above them when it is open; the
// start-up wait while it starts or stops; otherwise its failure surface.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    property var app: null
    readonly property string state_: app ? app.runtimeState : "wait"

    Loader {
        anchors.fill: parent
        sourceComponent: root.state_ === "pages" ? (root.app.inShell ? shell : root.app.playerPageOpen ? backdrop : page)
                       : root.state_ === "wait" ? wait : failure
    }
    Loader {
        objectName: "playerPageLoader"
        anchors.fill: parent
        active: root.state_ === "pages" && root.app.playerPageOpen
        sourceComponent: PlayerPageOverlay { app: root.app }
    }
    Component {
        id: backdrop
        YoskScaffold {}
    }
    Component {
        id: shell
        AppShell { app: root.app }
    }
    Component {
        id: page
        PlaceholderPage { titleKey: root.app.pageTitleKey }
    }
    Component {
        id: wait
        YoskScaffold {
            objectName: "runtimeWait"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: true }
                Label { text: L10n.t.runtimeStarting; color: AppTheme.mutedGrey; Layout.alignment: Qt.AlignHCenter }
            }
        }
    }
    Component {
        id: failure
        RuntimeFailure { app: root.app }
    }
}

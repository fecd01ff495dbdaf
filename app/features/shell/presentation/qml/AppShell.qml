// The frame around a player's four pages: wide (rail, page, queue panel,
// player bar) from 600 logical pixels, compact (page, floating mini player,
// tab bar) below; one banner (ShellBannerSlot) above the device context bar
// when wide, below it when compact. Four gates can interrupt with a dialog,
// outermost first: the support request, the telemetry consent (over
// everything), the audio output, the diagnostics request. The layout and the
// banner are the models' decisions (layoutFor, shell.banner).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Player
import Yosk.Support
import Yosk.Settings
import Yosk.Reporting

YoskScaffold {
    id: root
    property var app: null
    readonly property var shell: app ? app.shell : null
    readonly property var layout: app ? app.layoutFor(width) : ({wide: true, railExtended: true, wordmarkWidth: 120})
    objectName: layout.wide ? "wideShell" : "compactShell"

    SupportSessionRequestDialog { model: root.shell ? root.shell.supportSession : null }
    TelemetryConsentPrompt {
        parent: Overlay.overlay
        model: root.shell ? root.shell.telemetryConsent : null
    }

    AudioOutputGate {
        anchors.fill: parent
        gate: root.app && root.app.player ? root.app.player.outputGate : null

        DiagnosticsGate { model: root.shell ? root.shell.diagnostics : null }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: root.layout.wide

            ShellBannerSlot {
                app: root.app
                active: root.layout.wide
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }
            DeviceContextBar { visible: root.app.multiMode; app: root.app; Layout.fillWidth: true }
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                NavigationRail {
                    app: root.app
                    extended: root.layout.railExtended
                    wordmarkWidth: root.layout.wordmarkWidth
                    Layout.fillHeight: true
                    Layout.preferredWidth: implicitWidth
                }
                Rectangle { Layout.fillHeight: true; width: 1; color: Qt.rgba(1, 1, 1, 0.08) }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 0
                        ShellPageContent {
                            app: root.app
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            visible: root.layout.wide
                            active: root.layout.wide
                        }
                        Rectangle {
                            visible: queuePanel.visible
                            Layout.fillHeight: true
                            width: 1
                            color: Qt.rgba(1, 1, 1, 0.08)
                        }
                        QueueSidebarPanel {
                            id: queuePanel
                            objectName: "queueSidebarPanel"
                            visible: !!root.shell && root.shell.queuePanelShown
                            player: root.app.player
                            closeAction: () => root.shell.toggleQueue()
                            Layout.fillHeight: true
                            Layout.preferredWidth: 340
                        }
                    }
                    PlayerBar {
                        objectName: "playerBar"
                        player: root.app.player
                        openPlayerAction: () => root.app.openPlayer()
                        toggleQueueAction: () => { if (root.shell) root.shell.toggleQueue() }
                        Layout.fillWidth: true
                    }
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: !root.layout.wide

            DeviceContextBar { visible: root.app.multiMode; app: root.app; Layout.fillWidth: true }
            ShellBannerSlot {
                app: root.app
                active: !root.layout.wide
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ShellPageContent {
                    app: root.app
                    anchors.fill: parent
                    anchors.bottomMargin: 92
                    visible: !root.layout.wide
                    active: !root.layout.wide
                }
                MiniPlayer {
                    objectName: "miniPlayer"
                    player: root.app.player
                    openPlayerAction: () => root.app.openPlayer()
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 12
                }
            }
            MobileTabBar { app: root.app; Layout.fillWidth: true }
        }
    }
}

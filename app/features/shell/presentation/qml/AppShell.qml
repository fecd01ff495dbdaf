// The frame around a player's four pages: wide (rail, page, player bar) from
// 600 logical pixels, compact (page, floating mini player, tab bar) below.
// The layout decision is the model's (layoutFor).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Player

YoskScaffold {
    id: root
    property var app: null
    readonly property var layout: app ? app.layoutFor(width) : ({wide: true, railExtended: true, wordmarkWidth: 120})
    objectName: layout.wide ? "wideShell" : "compactShell"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.layout.wide

        UpdateBanner { model: root.app.updateBanner; Layout.fillWidth: true }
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
                ShellPageContent {
                    app: root.app
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: root.layout.wide
                }
                PlayerBar {
                    objectName: "playerBar"
                    player: root.app.player
                    openPlayerAction: () => root.app.openPlayer()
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
        UpdateBanner { model: root.app.updateBanner; Layout.fillWidth: true }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ShellPageContent {
                app: root.app
                anchors.fill: parent
                anchors.bottomMargin: 92
                visible: !root.layout.wide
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

// The page of "/host": the frame with the header, the recovery notice, the
// search and the player list; the set-up action on an unconfigured host;
// the load failure; a progress indicator until the first snapshot.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Item {
    id: root
    required property var overview

    YoskScaffold {
        anchors.fill: parent
        visible: root.overview.state === "loading"
        BusyIndicator { anchors.centerIn: parent }
    }

    YoskScaffold {
        anchors.fill: parent
        visible: root.overview.state === "failed"
        HostCenteredAction {
            objectName: "loadFailure"
            anchors.fill: parent
            glyph: "☁"
            title: L10n.t.hostLoadFailureTitle
            body: L10n.t.hostLoadFailureBody
            actionLabel: L10n.t.hostTryAgain
            action: () => root.overview.retry()
        }
    }

    HostFrame {
        id: frame
        anchors.fill: parent
        visible: root.overview.state === "ready"
        frame: root.overview.frame

        HostCenteredAction {
            objectName: "setUpAction"
            anchors.fill: parent
            visible: root.overview.setUpAction
            glyph: "♫"
            title: L10n.t.hostUnconfiguredTitle
            body: L10n.t.hostUnconfiguredBody
            actionLabel: L10n.t.hostUnconfiguredAction
            action: () => root.overview.setUp()
        }

        ColumnLayout {
            id: content
            readonly property bool compact: root.overview.compact(root.width)
            visible: !root.overview.setUpAction
            anchors.fill: parent
            anchors.leftMargin: compact ? 16 : 32
            anchors.rightMargin: compact ? 16 : 32
            anchors.topMargin: compact ? 16 : 24
            anchors.bottomMargin: compact ? 16 : 24
            spacing: 16

            GridLayout {
                objectName: "overviewHeader"
                Layout.fillWidth: true
                columns: content.compact ? 1 : 3
                ColumnLayout {
                    spacing: 2
                    Label { text: L10n.t.hostOverviewTitle; font.pixelSize: 24; font.weight: Font.DemiBold }
                    Label { objectName: "customerLine"; text: root.overview.customerLine; color: AppTheme.mutedGrey }
                }
                Item { visible: !content.compact; Layout.fillWidth: true }
                RowLayout {
                    spacing: 24
                    Layout.alignment: content.compact ? Qt.AlignLeft : Qt.AlignRight
                    Metric {
                        objectName: "metricConfigured"
                        number: root.overview.configuredCount; label: L10n.t.hostMetricConfigured
                        accessibleLabel: L10n.localeName, root.overview.metricLabel(label, number)
                    }
                    Metric {
                        objectName: "metricPlaying"
                        number: root.overview.playingCount; label: L10n.t.hostMetricPlaying
                        accessibleLabel: L10n.localeName, root.overview.metricLabel(label, number)
                    }
                    Metric {
                        objectName: "metricProblems"
                        number: root.overview.problemCount; label: L10n.t.hostMetricProblems
                        accessibleLabel: L10n.localeName, root.overview.metricLabel(label, number)
                    }
                }
            }

            InlineNotice {
                objectName: "recoveryNotice"
                visible: root.overview.noticeText !== ""
                Layout.fillWidth: true
                text: root.overview.noticeText
                actionLabel: root.overview.noticeAction
                action: () => root.overview.noticeActivated()
            }

            GridLayout {
                id: toolbar
                Layout.fillWidth: true
                columns: width >= 600 ? 2 : 1
                TextField {
                    id: search
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "⌕  " + L10n.t.hostSearchLabel
                    Accessible.name: L10n.t.hostSearchLabel
                    inputMethodHints: Qt.ImhNoPredictiveText
                    text: root.overview.query
                    onTextEdited: root.overview.setQuery(text)
                    rightPadding: clear.visible ? clear.width + 8 : 8
                    ConsoleIconButton {
                        id: clear
                        objectName: "clearSearch"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: search.text !== ""
                        glyph: "✕"
                        label: L10n.t.hostClearSearch
                        onClicked: root.overview.clearSearch()
                    }
                }
                Button {
                    objectName: "addPlayer"
                    Layout.fillWidth: toolbar.columns === 1
                    enabled: root.overview.addPlayerEnabled
                    text: "+  " + L10n.t.hostAddPlayer
                    onClicked: root.overview.addPlayer()
                }
            }

            HostDeviceList {
                objectName: "deviceListArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                list: root.overview.devices
            }

            Label {
                text: L10n.t.hostClosingHint
                font.pixelSize: 12
                color: AppTheme.mutedGrey
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }

    ToolTip {
        id: snackBar
        objectName: "snackBar"
        x: (root.width - width) / 2
        y: root.height - height - 24
        timeout: 4000
    }
    Connections {
        target: root.overview.devices
        function onActionFailed(message) { snackBar.show(message, 4000) }
    }
}

// The computer settings page in the console's frame (without its settings
// button). Draws a HostSettingsScreenModel (`model`).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Downloads
import Yosk.HostConsole

Item {
    id: root
    property var model: null
    objectName: "hostSettingsScreen"

    BusyIndicator {
        objectName: "hostSettingsLoading"
        anchors.centerIn: parent
        visible: !root.model || root.model.loading
        running: visible
    }
    HostFrame {
        objectName: "hostSettingsFrame"
        anchors.fill: parent
        visible: !!root.model && !root.model.loading
        frame: root.model ? root.model.frame : null
        showSettings: false

        ScrollView {
            id: scroll
            objectName: "hostSettingsScroll"
            anchors.fill: parent
            contentWidth: availableWidth
            // The list's own height and margins: the bounds report only their children's extent.
            contentHeight: list.implicitHeight + 48
            ContentBounds {
                width: scroll.availableWidth
                height: list.implicitHeight + 48
                maxWidth: 900
                ColumnLayout {
                    id: list
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 20

                    RowLayout {
                        ToolButton {
                            objectName: "hostSettingsBack"
                            text: "\u2190"
                            onClicked: root.model.back()
                        }
                        Label {
                            text: L10n.t.hostSettingsTitle
                            color: "white"
                            font.pixelSize: 24
                            font.bold: true
                        }
                    }
                    SettingsSection {
                        objectName: "hostThisComputer"
                        Layout.fillWidth: true
                        title: L10n.t.hostThisComputer
                        Label { objectName: "hostName"; text: root.model ? root.model.hostName : ""; color: "white" }
                        Label { objectName: "hostCustomer"; text: root.model ? root.model.customer : ""; color: "white" }
                        SettingsNote { text: L10n.t.hostAuthorizedCustomer }
                        Label { text: root.model ? root.model.appVersion : ""; color: "white" }
                        SettingsNote { text: L10n.t.hostAppVersion }
                    }
                    SettingsSection {
                        objectName: "hostStartup"
                        visible: !!root.model && root.model.showStartup
                        Layout.fillWidth: true
                        title: L10n.t.hostStartupSection
                        OsAutostartSettingCard { model: root.model ? root.model.autostart : null }
                    }
                    SettingsSection {
                        objectName: "hostStorage"
                        visible: !!root.model && root.model.computerWide && !!root.model.storage
                        Layout.fillWidth: true
                        title: L10n.t.hostSharedStorage
                        StorageCapacitySettingCard { width: parent.width; downloads: root.model ? root.model.storage : null }
                    }
                    SettingsSection {
                        objectName: "hostLanguage"
                        visible: !!root.model && root.model.computerWide
                        Layout.fillWidth: true
                        title: L10n.t.hostLanguage
                        LanguageSettingCard { model: root.model ? root.model.language : null }
                    }
                    SettingsSection {
                        objectName: "hostUsage"
                        Layout.fillWidth: true
                        title: L10n.t.settingsHowUsed
                        RowLayout {
                            width: parent.width
                            ColumnLayout {
                                Layout.fillWidth: true
                                Label { objectName: "hostUsageTitle"; text: root.model ? root.model.usageTitle : ""; color: "white"; font.bold: true }
                                SettingsNote { Layout.fillWidth: true; text: L10n.t.settingsUsageNote }
                            }
                            Button {
                                objectName: "hostChangeSetup"
                                text: L10n.t.settingsChangeSetup
                                enabled: !!root.model && root.model.changeSetupEnabled
                                onClicked: root.model.changeSetup()
                            }
                        }
                        Repeater {
                            model: root.model ? root.model.quotas : []
                            Column {
                                objectName: "hostQuota" + index
                                width: parent.width
                                Label { text: modelData.title; color: "white" }
                                SettingsNote { text: modelData.line }
                            }
                        }
                    }
                    SettingsSection {
                        objectName: "hostOutputs"
                        Layout.fillWidth: true
                        title: L10n.t.hostOutputsSection
                        ProgressBar {
                            visible: !!root.model && root.model.outputsLoading
                            indeterminate: true
                            width: parent.width
                        }
                        RowLayout {
                            visible: !!root.model && root.model.outputsFailed
                            width: parent.width
                            Label { text: L10n.t.hostOutputsFailed; color: AppTheme.error; Layout.fillWidth: true }
                            Button {
                                objectName: "hostOutputsRetry"
                                text: L10n.t.hostOutputsRetry
                                onClicked: root.model.retryOutputs()
                            }
                        }
                        SettingsNote {
                            visible: !!root.model && root.model.outputsEmpty
                            text: L10n.t.hostOutputsNone
                        }
                        Repeater {
                            model: root.model ? root.model.outputs : []
                            Column {
                                objectName: "hostOutput" + index
                                width: parent.width
                                Label { text: modelData.title; color: "white" }
                                SettingsNote { objectName: "hostOutputOwner"; text: modelData.line }
                            }
                        }
                    }
                    SettingsSection {
                        Layout.fillWidth: true
                        title: L10n.t.hostWindowBehavior
                        Label { text: L10n.t.hostCloseMeansExit; color: "white" }
                        SettingsNote { text: L10n.t.hostCloseMeansExitNote }
                        Label { text: L10n.t.hostMinimizeKeepsPlaying; color: "white" }
                        SettingsNote { text: L10n.t.hostMinimizeKeepsPlayingNote }
                    }
                    SettingsSection {
                        Layout.fillWidth: true
                        title: L10n.t.settingsDiagnostics
                        TextEdit {
                            objectName: "hostDiagnostics"
                            readOnly: true
                            selectByMouse: true
                            text: root.model ? root.model.diagnostics : ""
                            color: AppTheme.lightGrey
                            font.family: "monospace"
                        }
                    }
                }
            }
        }
    }
}

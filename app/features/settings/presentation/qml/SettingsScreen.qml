// A player's settings page. Draws a SettingsScreenModel (`model`): the
// sections it lists, in its order; the feature cards it hands over.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Downloads
import Yosk.Reporting
import Yosk.Support

Item {
    id: root
    property var model: null
    readonly property var sections: model ? model.sections : []
    function has(name) { return sections.indexOf(name) >= 0 }
    objectName: "settingsScreen"

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        // The list's own height and margins: the bounds report only their children's extent.
        contentHeight: list.implicitHeight + 48
        ContentBounds {
            width: scroll.availableWidth
            height: list.implicitHeight + 48
            maxWidth: AppTheme.isWide(root.width) ? 560 : Infinity
            ColumnLayout {
                id: list
                x: 24; y: 24
                width: parent.width - 48
                spacing: 12

                Label {
                    objectName: "settingsTitle"
                    text: root.model ? root.model.title : ""
                    color: "white"
                    font.pixelSize: 24
                    font.bold: true
                }
                BusyIndicator {
                    objectName: "settingsLoading"
                    visible: root.model ? root.model.loading : true
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                GatedCard {
                    objectName: "settingsGated"
                    visible: root.model ? root.model.gated : false
                    Layout.fillWidth: true
                    text: L10n.t.settingsIdentityUnavailable
                }

                // 1. identity
                SectionCap { visible: root.has("identity"); caption: root.model ? root.model.identityHeading : "" }
                SettingsCard {
                    objectName: "identityCard"
                    visible: root.has("identity")
                    Layout.fillWidth: true
                    Repeater {
                        model: root.model ? root.model.identityRows : []
                        SettingsRow {
                            objectName: "identityRow" + index
                            label: modelData.label
                            value: modelData.value
                            bold: modelData.bold
                            pill: modelData.pill
                            divider: index < 4
                        }
                    }
                }
                // 2. how the app is used
                SectionCap { visible: root.has("howUsed"); caption: L10n.t.settingsHowUsed }
                SettingsCard {
                    objectName: "howUsedCard"
                    visible: root.has("howUsed")
                    Layout.fillWidth: true
                    RowLayout {
                        width: parent.width
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.topMargin: 12
                            Layout.bottomMargin: 12
                            Label { text: L10n.t.settingsMultiplePlayers; color: "white"; font.bold: true }
                            SettingsNote { Layout.fillWidth: true; text: L10n.t.settingsUsageNote }
                        }
                        Button {
                            objectName: "settingsChangeSetup"
                            highlighted: true
                            text: L10n.t.settingsChangeSetup
                            Layout.rightMargin: 12
                            onClicked: root.model.changeSetup()
                        }
                    }
                }
                // 3. startup
                SectionCap { visible: root.has("startup"); caption: L10n.t.settingsStartup }
                OsAutostartSettingCard {
                    visible: root.has("startup")
                    Layout.fillWidth: true
                    model: root.model ? root.model.autostart : null
                }
                // 4. storage
                SectionCap { visible: root.has("storage") && !!root.model && !!root.model.storage; caption: L10n.t.settingsStorage }
                StorageCard {
                    visible: root.has("storage") && !!root.model && !!root.model.storage
                    Layout.fillWidth: true
                    downloads: root.model ? root.model.storage : null
                }
                // 5. playback
                SectionCap { visible: root.has("playback"); caption: L10n.t.settingsPlayback }
                CrossfadeSettingCard { visible: root.has("playback"); Layout.fillWidth: true; model: root.model }
                // 6-7. qualities
                SectionCap { visible: root.has("streamingQuality"); caption: L10n.t.settingsStreamingQuality }
                QualityCard {
                    visible: root.has("streamingQuality")
                    Layout.fillWidth: true
                    model: root.model
                    streaming: true
                }
                SettingsNote {
                    visible: root.has("streamingQuality")
                    Layout.fillWidth: true
                    text: L10n.t.settingsStreamingNote
                }
                SectionCap { visible: root.has("downloadQuality"); caption: L10n.t.settingsDownloadQuality }
                QualityCard {
                    visible: root.has("downloadQuality")
                    Layout.fillWidth: true
                    model: root.model
                    streaming: false
                }
                SettingsNote {
                    visible: root.has("downloadQuality")
                    Layout.fillWidth: true
                    text: L10n.t.settingsDownloadNote
                }
                // 8. diagnostics
                SectionCap { visible: root.has("diagnostics"); caption: L10n.t.settingsDiagnostics }
                TelemetryConsentCard { visible: root.has("diagnostics"); Layout.fillWidth: true; model: root.model }
                SendDiagnosticsCard {
                    visible: root.has("diagnostics") && !!root.model && !!root.model.diagnostics
                    Layout.fillWidth: true
                    model: root.model ? root.model.diagnostics : null
                }
                SupportSessionSettingsCard {
                    visible: root.has("diagnostics") && !!root.model && !!root.model.support && model.cardVisible
                    Layout.fillWidth: true
                    model: root.model ? root.model.support : null
                }
                // 9. language, sign-out, footer
                SectionCap { visible: root.has("language"); caption: L10n.t.settingsLanguage }
                LanguageSettingCard {
                    visible: root.has("language")
                    Layout.fillWidth: true
                    model: root.model ? root.model.language : null
                }
                Button {
                    objectName: "signOutButton"
                    visible: root.has("language")
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    Layout.topMargin: 8
                    text: L10n.t.settingsSignOut
                    flat: true
                    palette.buttonText: AppTheme.error
                    background: Rectangle {
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.error
                    }
                    onClicked: root.model.signOut()
                }
                SettingsNote { visible: root.has("language"); Layout.fillWidth: true; text: L10n.t.settingsSignOutNote }
                Label {
                    objectName: "settingsFooter"
                    visible: root.has("language")
                    Layout.alignment: Qt.AlignHCenter
                    text: root.model ? root.model.footer : ""
                    color: AppTheme.mutedGrey
                    font.pixelSize: 12
                }
            }
        }
    }

    // The page's snack bar.
    Rectangle {
        id: snackBar
        objectName: "settingsSnack"
        property alias text: snackText.text
        visible: false
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, snackText.implicitWidth + 32)
        height: snackText.implicitHeight + 24
        radius: 8
        color: "#323843"
        Label {
            id: snackText
            anchors.centerIn: parent
            width: parent.width - 32
            color: "white"
            wrapMode: Text.WordWrap
        }
        Timer { id: snackTimer; interval: 4000; onTriggered: snackBar.visible = false }
    }
    Connections {
        target: root.model
        function onSnack(text) {
            snackBar.text = text
            snackBar.visible = true
            snackTimer.restart()
        }
    }
}

// The library: the title "Library" above the hub (three rows) or the open
// section with its back header. Draws a LibraryHubModel (`library`); the
// downloads section shows DownloadsScreen over `downloads` when given.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets
import Yosk.Downloads

Item {
    id: root
    property var library: null
    property var downloads: null
    // Room for the compact layout's tab bar below the hub.
    property bool compact: width < 600
    readonly property string section: library ? library.section : ""

    function systemBack() { return library ? library.systemBack() : false }

    ContentBounds {
        anchors.fill: parent
        ColumnLayout {
            width: parent.width
            height: root.height
            spacing: 8

            Label {
                objectName: "libraryTitle"
                Layout.topMargin: 16
                Layout.leftMargin: 16
                text: L10n.t.libraryTitle
                color: "white"
                font.pixelSize: 26
                font.weight: Font.Bold
            }

            // The hub.
            Column {
                objectName: "libraryHub"
                visible: root.section === ""
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: root.compact ? 88 : 24
                Repeater {
                    model: root.library ? root.library.rows : []
                    delegate: ItemDelegate {
                        id: hubRow
                        required property var modelData
                        required property int index
                        objectName: "hubRow-" + modelData.section
                        width: parent.width
                        implicitHeight: 56
                        Accessible.name: modelData.label
                        onClicked: root.library.open(modelData.section)
                        background: Rectangle { radius: 10; color: hubRow.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent" }
                        contentItem: RowLayout {
                            spacing: 14
                            LibraryGlyph { width: 20; height: 20; kind: hubRow.modelData.glyph }
                            Label {
                                Layout.fillWidth: true
                                text: hubRow.modelData.label
                                color: "white"
                                font.pixelSize: 15
                            }
                            Label {
                                objectName: "hubCount"
                                visible: hubRow.modelData.count !== undefined && hubRow.modelData.count !== null
                                text: visible ? String(hubRow.modelData.count) : ""
                                color: AppTheme.mutedGrey
                                font.pixelSize: 14
                            }
                            LibraryGlyph { width: 16; height: 16; kind: "chevron"; color: AppTheme.mutedGrey }
                        }
                    }
                }
            }

            // The back header of every section.
            RowLayout {
                objectName: "sectionHeader"
                visible: root.section !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 8
                ToolButton {
                    objectName: "sectionBack"
                    Accessible.name: L10n.t.libraryBack
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.t.libraryBack
                    contentItem: Item { implicitWidth: 20; implicitHeight: 20; LibraryGlyph { anchors.centerIn: parent; kind: "back" } }
                    onClicked: root.library.back()
                }
                Label {
                    text: root.library ? root.library.sectionTitle : ""
                    color: "white"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
            }

            LibraryPlaylistsList {
                visible: root.section === "playlists"
                library: root.library
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            LibraryAlbumsList {
                visible: root.section === "albums"
                library: root.library
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            DownloadsScreen {
                visible: root.section === "downloads" && !!root.downloads
                downloads: root.downloads
                embedded: true
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            Item { visible: root.section === ""; Layout.fillHeight: true }
        }
    }
}

// The channel picker as a sheet over a ScheduleChannelPickerModel
// (`picker`): the title, the search field, then the default list or the
// search results by section; its messages show as a line at the bottom.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Popup {
    id: sheet
    property var picker: null
    property string note: ""
    modal: true
    // A dark wash: the style's own is light grey on the dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    padding: 0
    y: parent ? parent.height - height : 0
    onClosed: if (picker) picker.dismiss()
    background: Rectangle { color: "#1A2230"; radius: 16 }

    Connections {
        target: sheet.picker
        function onClosed() { sheet.close() }
        function onMessage(text) { sheet.note = text }
    }

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            objectName: "pickerTitle"
            Layout.margins: 16
            Layout.bottomMargin: 0
            text: L10n.t.pickerTitle
            color: "white"; font.pixelSize: 18; font.weight: Font.DemiBold
        }
        TextField {
            objectName: "pickerSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16; Layout.rightMargin: 16
            // The pill's own padding: the glyph and the text stay clear of its rounded ends.
            leftPadding: 20
            rightPadding: 20
            placeholderText: "\u2315  " + L10n.t.pickerSearchHint
            onTextEdited: sheet.picker.setText(text)
            background: Rectangle { radius: height / 2; color: Qt.rgba(1, 1, 1, 0.08) }
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: !!sheet.picker && sheet.picker.body === "progress"
            running: visible
        }
        MutedMessage {
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            visible: !!sheet.picker && sheet.picker.body === "libraryFailed"
            message: sheet.picker ? sheet.picker.message : ""
        }
        MutedMessage {
            objectName: "pickerEmptyLibrary"
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            visible: !!sheet.picker && sheet.picker.body === "emptyLibrary"
            message: L10n.t.pickerEmptyLibrary
            actionLabel: L10n.t.pickerGoToLibrary
            action: () => sheet.picker.goToLibrary()
        }
        ListView {
            id: list
            objectName: "pickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !!sheet.picker && sheet.picker.body === "list"
            clip: true
            model: sheet.picker ? sheet.picker.sections : []
            delegate: Column {
                id: section
                required property var modelData
                width: list.width
                ListSectionHeader { width: parent.width; leftPadding: 16; rightPadding: 16; title: section.modelData.title }
                Repeater {
                    model: section.modelData.rows
                    // The preview button leads the row; it stays usable while the row waits on a save.
                    delegate: RowLayout {
                        id: line
                        required property var modelData
                        width: section.width
                        spacing: 0
                        // Hovered here, so that a blocked (disabled) button still tells why.
                        Item {
                            Layout.leftMargin: 4
                            implicitWidth: previewButton.implicitWidth
                            implicitHeight: previewButton.implicitHeight
                            HoverHandler { id: previewHover }
                            ToolTip.visible: previewHover.hovered
                            ToolTip.text: line.modelData.preview.tooltip
                            ToolButton {
                                id: previewButton
                                objectName: "pickerPreview-" + line.modelData.id
                                anchors.fill: parent
                                enabled: line.modelData.preview.pressable
                                text: line.modelData.preview.icon === "stop" ? "\u25A0"
                                    : line.modelData.preview.icon === "play" ? "\u25B6" : ""
                                Accessible.name: line.modelData.preview.tooltip
                                onClicked: sheet.picker.togglePreview(line.modelData.id)
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    visible: line.modelData.preview.icon === "spinner"
                                    running: visible
                                    implicitWidth: 20
                                    implicitHeight: 20
                                }
                            }
                        }
                        ItemDelegate {
                            id: row
                            property var modelData: line.modelData
                            objectName: "pickerRow-" + modelData.id
                            Layout.fillWidth: true
                            enabled: modelData.enabled
                            onClicked: sheet.picker.select(modelData.id)
                            contentItem: RowLayout {
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: row.modelData.name
                                        color: "white"
                                        font.weight: row.modelData.selected ? Font.Bold : Font.Normal
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        visible: text !== ""
                                        text: row.modelData.subtitle
                                        color: AppTheme.mutedGrey
                                        font.pixelSize: 12
                                    }
                                }
                                BusyIndicator { visible: row.modelData.trailing === "spinner"; running: visible; implicitWidth: 20; implicitHeight: 20 }
                                Label {
                                    visible: row.modelData.trailing === "empty"
                                    text: L10n.t.pickerEmptyBadge
                                    color: AppTheme.mutedGrey
                                    font.pixelSize: 12
                                }
                                Equalizer { visible: row.modelData.trailing === "equaliser"; width: 16; height: 16 }
                            }
                        }
                    }
                }
            }
            footer: Column {
                width: list.width
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; visible: !!sheet.picker && sheet.picker.searchProgress; running: visible }
                MutedMessage {
                    width: parent.width
                    height: visible ? 80 : 0
                    visible: !!sheet.picker && sheet.picker.searchError !== ""
                    message: sheet.picker ? sheet.picker.searchError : ""
                    actionLabel: L10n.t.pickerTryAgain
                    action: () => sheet.picker.retrySearch()
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !!sheet.picker && sheet.picker.footerKind === "button"
                    flat: true
                    text: sheet.picker ? sheet.picker.footerLabel : ""
                    onClicked: sheet.picker.loadMore()
                }
                Label {
                    objectName: "pickerNothingFound"
                    width: parent.width
                    visible: text !== ""
                    text: sheet.picker ? sheet.picker.nothingFound : ""
                    color: AppTheme.mutedGrey
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }
        Label {
            visible: sheet.note !== ""
            Layout.margins: 12
            text: sheet.note
            color: "white"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}

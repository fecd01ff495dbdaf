// The slot form as a bottom sheet over a ScheduleEntryFormModel (`form`):
// kind toggle (adding only), season picker, start and end, overnight note,
// weekday chips, the channel row, custom volume and shuffle, and the
// submit button, enabled while the form is valid.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yosk.Core

Popup {
    id: sheet
    property var form: null
    modal: true
    // A dark wash: the style's own is light grey on the dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    padding: 0
    y: parent ? parent.height - height : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (form) form.dismiss()
    background: Rectangle { color: "#151C27"; radius: 16 }

    Connections {
        target: sheet.form
        function onClosed() { sheet.close() }
        function onPickerRequested(picker) { pickerSheet.picker = picker; pickerSheet.open() }
    }

    function two(n) { return n < 10 ? "0" + n : String(n) }

    contentItem: Flickable {
        contentHeight: column.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: column
            x: 20; y: 12
            width: sheet.width - 40
            spacing: 14

            Rectangle { Layout.alignment: Qt.AlignHCenter; width: 36; height: 4; radius: 2; color: AppTheme.mutedGrey }
            Label {
                objectName: "formTitle"
                text: sheet.form && sheet.form.editing ? L10n.t.formTitleEdit : L10n.t.formTitleAdd
                color: "white"; font.pixelSize: 20; font.weight: Font.DemiBold
            }
            RowLayout {
                objectName: "kindToggle"
                visible: !!sheet.form && !sheet.form.editing
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    model: [false, true]
                    delegate: Chip {
                        required property var modelData
                        Layout.fillWidth: true
                        label: modelData ? L10n.t.formKindSeasonal : L10n.t.formKindDefault
                        selected: !!sheet.form && sheet.form.seasonal === modelData
                        onTapped: sheet.form.setSeasonal(modelData)
                    }
                }
            }
            GridLayout {
                objectName: "seasonPicker"
                visible: !!sheet.form && sheet.form.seasonal
                columns: 3
                Layout.fillWidth: true
                Repeater {
                    model: [true, false]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.columnSpan: 3
                        Layout.fillWidth: true
                        Label {
                            Layout.preferredWidth: 90
                            text: modelData ? L10n.t.formSeasonStart : L10n.t.formSeasonEnd
                            color: "white"
                        }
                        ComboBox {
                            objectName: (modelData ? "season-start" : "season-end") + "-day"
                            Layout.preferredWidth: 90
                            model: Array.from({length: 31}, (_, i) => sheet.two(i + 1))
                            currentIndex: sheet.form ? (modelData ? sheet.form.seasonStartDay : sheet.form.seasonEndDay) - 1 : -1
                            onActivated: (i) => sheet.form.setSeasonDay(modelData, i + 1)
                        }
                        ComboBox {
                            objectName: (modelData ? "season-start" : "season-end") + "-month"
                            Layout.preferredWidth: 180
                            model: sheet.form ? sheet.form.monthOptions : []
                            currentIndex: sheet.form ? (modelData ? sheet.form.seasonStartMonth : sheet.form.seasonEndMonth) - 1 : -1
                            onActivated: (i) => sheet.form.setSeasonMonth(modelData, i + 1)
                        }
                    }
                }
                Label {
                    Layout.columnSpan: 3
                    visible: !!sheet.form && sheet.form.seasonNote !== ""
                    text: !sheet.form ? "" : sheet.form.seasonNote === "notSelectable" ? L10n.t.formSeasonNotSelectable : L10n.t.formSeasonWraps
                    color: sheet.form && sheet.form.seasonNote === "notSelectable" ? AppTheme.error : AppTheme.mutedGrey
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: [true, false]
                    delegate: Button {
                        required property var modelData
                        objectName: modelData ? "startField" : "endField"
                        Layout.fillWidth: true
                        flat: true
                        text: (modelData ? L10n.t.formStart : L10n.t.formEnd) + "   "
                              + (sheet.form ? (modelData ? sheet.form.startText : sheet.form.endText) : "")
                        onClicked: {
                            timePicker.start = modelData
                            const m = modelData ? sheet.form.startMinute : sheet.form.endMinute
                            timePicker.hour = Math.floor(m / 60); timePicker.minute = m % 60
                            timePicker.open()
                        }
                    }
                }
            }
            Label {
                objectName: "overnightNote"
                visible: !!sheet.form && sheet.form.overnight
                text: L10n.t.scheduleOvernight
                color: AppTheme.mutedGrey
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: sheet.form ? sheet.form.days : []
                    delegate: Chip {
                        required property var modelData
                        required property int index
                        objectName: "dayChip" + index
                        label: modelData.label
                        selected: modelData.selected
                        onTapped: sheet.form.toggleDay(index)
                    }
                }
            }
            ItemDelegate {
                objectName: "channelRow"
                Layout.fillWidth: true
                contentItem: Label {
                    text: sheet.form ? sheet.form.channelText : ""
                    color: sheet.form && sheet.form.channelChosen ? "white" : AppTheme.mutedGrey
                    elide: Text.ElideRight
                }
                onClicked: sheet.form.openPicker()
            }
            Switch {
                objectName: "volumeSwitch"
                text: L10n.t.formCustomVolume
                checked: !!sheet.form && sheet.form.volumeEnabled
                onToggled: sheet.form.setVolumeEnabled(checked)
            }
            RowLayout {
                visible: !!sheet.form && sheet.form.volumeEnabled
                Layout.fillWidth: true
                Slider {
                    Layout.fillWidth: true
                    from: 1; to: 100
                    value: sheet.form ? Math.max(1, Math.min(100, sheet.form.volume)) : 1
                    onMoved: sheet.form.slideVolume(value)
                }
                Label { text: (sheet.form ? sheet.form.volume : 0) + "%"; color: "white" }
            }
            Switch {
                objectName: "shuffleSwitch"
                text: L10n.t.formShuffle
                checked: !!sheet.form && sheet.form.shuffle
                onToggled: sheet.form.setShuffle(checked)
            }
            Button {
                objectName: "submitButton"
                Layout.fillWidth: true
                highlighted: true
                enabled: !!sheet.form && sheet.form.valid
                text: sheet.form && sheet.form.editing ? L10n.t.formSubmitEdit : L10n.t.formSubmitAdd
                onClicked: sheet.form.submit()
            }
        }
    }

    // The time picker: hours and minutes; cancelling changes nothing.
    Dialog {
        id: timePicker
        property bool start: true
        property int hour: 0
        property int minute: 0
        anchors.centerIn: parent
        modal: true
        // A dark wash: the style's own is light grey on the dark theme.
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
        standardButtons: Dialog.Ok | Dialog.Cancel
        RowLayout {
            SpinBox { id: hours; from: 0; to: 23; value: timePicker.hour }
            Label { text: ":"; color: "white" }
            SpinBox { id: minutes; from: 0; to: 59; value: timePicker.minute }
        }
        onAccepted: timePicker.start ? sheet.form.setStart(hours.value, minutes.value)
                                     : sheet.form.setEnd(hours.value, minutes.value)
    }

    ScheduleChannelPickerSheet {
        id: pickerSheet
        width: sheet.width
        height: sheet.height * 0.7
    }
}

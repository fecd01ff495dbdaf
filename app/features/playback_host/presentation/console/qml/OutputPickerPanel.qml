// The output picker: the offered outputs, the two-second chime, the tick and
// the save. Everything it shows comes from `picker` (OutputPickerModel).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    required property var picker
    spacing: 12

    BusyIndicator { visible: root.picker.inventory === "loading"; Layout.alignment: Qt.AlignHCenter }

    ColumnLayout {
        objectName: "inventoryError"
        visible: root.picker.inventory === "failed"
        Label { text: L10n.t.hostOutputInventoryError; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        Button { objectName: "retryInventory"; text: L10n.t.hostTryAgain; flat: true; onClicked: root.picker.retryInventory() }
    }

    StatusNotice {
        objectName: "noFreeOutput"
        visible: root.picker.inventory === "loaded" && root.picker.entries.length === 0
        Layout.fillWidth: true
        glyph: "♫"
        tone: AppTheme.mutedGrey
        text: L10n.t.hostNoFreeOutput
    }

    ColumnLayout {
        objectName: "selectionFields"
        visible: root.picker.inventory === "loaded" && root.picker.entries.length > 0
        spacing: 12
        Layout.fillWidth: true

        Label { text: L10n.t.hostOutputField; font.weight: Font.DemiBold }
        ComboBox {
            id: outputs
            objectName: "outputChoice"
            Layout.fillWidth: true
            enabled: root.picker.canChoose
            model: root.picker.entries
            textRole: "text"
            currentIndex: root.picker.selectedIndex
            displayText: currentIndex < 0 ? "" : currentText
            Accessible.name: L10n.t.hostOutputField
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: outputs.width
                text: modelData.text
                enabled: modelData.selectable
                Accessible.name: modelData.accessibleText
                onClicked: root.picker.select(modelData.selectionId)
            }
        }
        Label { text: L10n.t.hostOutputFieldHelp; font.pixelSize: 12; color: AppTheme.mutedGrey; wrapMode: Text.WordWrap; Layout.fillWidth: true }

        StatusNotice { Layout.fillWidth: true; glyph: "♫"; tone: AppTheme.primary; text: L10n.t.hostTestInfo }

        Button {
            objectName: "playTest"
            highlighted: true
            enabled: root.picker.canTest
            text: (root.picker.testing ? "…  " : "♫  ") + root.picker.testLabel
            onClicked: root.picker.runTest()
        }

        // The box beside its two lines, never over them; a tap on the
        // lines answers like one on the box.
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            CheckBox {
                id: heardIt
                objectName: "heardIt"
                Layout.alignment: Qt.AlignTop
                enabled: root.picker.canAcknowledge
                checked: root.picker.tested && root.picker.acknowledged
                onToggled: root.picker.acknowledge(checked)
                Accessible.name: L10n.t.hostHeardIt
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 2
                opacity: heardIt.enabled ? 1 : 0.5
                Label { text: L10n.t.hostHeardIt; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                Label { text: root.picker.acknowledgeSubtitle; font.pixelSize: 12; color: AppTheme.mutedGrey; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                TapHandler {
                    enabled: heardIt.enabled
                    onTapped: root.picker.acknowledge(!heardIt.checked)
                }
            }
        }
    }

    Label {
        objectName: "pickerError"
        visible: root.picker.errorText !== ""
        text: root.picker.errorText
        color: AppTheme.error
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 8
        Button {
            objectName: "pickerCancel"
            visible: root.picker.hasCancel
            enabled: !root.picker.saving
            flat: true
            text: L10n.t.hostCancel
            onClicked: root.picker.cancel()
        }
        Button {
            objectName: "saveOutput"
            highlighted: true
            enabled: root.picker.canSave
            text: root.picker.saving ? "…" : L10n.t.hostSaveOutput
            onClicked: root.picker.save()
        }
    }
}

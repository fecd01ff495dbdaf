// The three-option quality choice; `streaming` picks the streaming or the
// download quality of `model` (SettingsScreenModel).
import QtQuick
import QtQuick.Layouts

SettingsCard {
    id: root
    property var model: null
    property bool streaming: true
    readonly property var options: model ? (streaming ? model.streamingOptions : model.downloadOptions) : []
    objectName: streaming ? "streamingQualityCard" : "downloadQualityCard"

    Repeater {
        model: root.options
        ChoiceRow {
            objectName: (root.streaming ? "streamingOption" : "downloadOption") + index
            width: root.width
            label: modelData.label
            selected: modelData.selected
            onTapped: root.streaming ? root.model.chooseStreaming(index) : root.model.chooseDownload(index)
        }
    }
}

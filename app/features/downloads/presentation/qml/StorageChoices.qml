// The five capacity choices of a storage card, the chosen one marked; a tap
// asks `storage` (downloads.storage) for that choice.
import QtQuick
import QtQuick.Controls
import Yosk.Core

Flow {
    id: root
    property var storage: null
    spacing: 8

    Repeater {
        model: root.storage ? root.storage.choices : []
        delegate: Button {
            id: choice
            required property int index
            required property var modelData
            objectName: "storageChoice" + index
            text: modelData.label
            checkable: false
            enabled: modelData.enabled
            highlighted: modelData.selected
            font.capitalization: Font.MixedCase
            Accessible.checked: modelData.selected
            onClicked: root.storage.choose(index)
            // The chosen limit stands out whatever the style.
            background: Rectangle {
                implicitWidth: 72
                implicitHeight: 36
                radius: 18
                opacity: choice.enabled ? 1 : 0.5
                color: choice.modelData.selected ? AppTheme.primary
                                                 : (choice.hovered ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(1, 1, 1, 0.05))
            }
        }
    }
}

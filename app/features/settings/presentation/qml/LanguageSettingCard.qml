// The language choice: "Tiếng Việt" and "English" side by side. Draws a
// LanguageCardModel (`model`).
import QtQuick
import QtQuick.Layouts

SettingsCard {
    id: root
    property var model: null
    objectName: "languageSettingCard"
    RowLayout {
        width: root.width
        spacing: 8
        Repeater {
            model: root.model ? root.model.options : []
            ChoiceRow {
                objectName: "languageOption" + index
                Layout.fillWidth: true
                label: modelData.label
                selected: modelData.selected
                onTapped: root.model.choose(index)
            }
        }
    }
}

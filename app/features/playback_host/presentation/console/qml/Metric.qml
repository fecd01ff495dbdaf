// One number of the overview's header with its label below it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property int number
    property string label
    property string accessibleLabel

    spacing: 0
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleLabel
    Label { text: root.number; font.pixelSize: 28; font.bold: true }
    Label { text: root.label; color: AppTheme.mutedGrey }
}

// A pill-shaped filter chip, 36 high; inert without a tap action.
import QtQuick
import QtQuick.Controls
import Yosk.Core

AbstractButton {
    id: root
    property string label
    property bool selected: false
    property var tapAction: null

    text: label
    enabled: true
    hoverEnabled: !!tapAction
    implicitHeight: 36
    implicitWidth: chipLabel.implicitWidth + 32
    focusPolicy: tapAction ? Qt.StrongFocus : Qt.NoFocus

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected

    onClicked: if (tapAction) tapAction()

    background: Rectangle {
        radius: height / 2
        color: root.selected ? Qt.rgba(AppTheme.seed.r, AppTheme.seed.g, AppTheme.seed.b, 0.20)
                             : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: root.selected ? AppTheme.seed : Qt.rgba(AppTheme.mutedGrey.r, AppTheme.mutedGrey.g, AppTheme.mutedGrey.b, 0.45)
    }
    contentItem: Label {
        id: chipLabel
        objectName: "taxonomyChipLabel"
        text: root.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: root.selected ? "white" : AppTheme.lightGrey
        font.pixelSize: 13
        font.weight: root.selected ? Font.DemiBold : Font.Normal
    }
}

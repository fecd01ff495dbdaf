// The compact layout's bottom bar: one equal tab per destination, the
// outlined icon over the label, the current one in the accent colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    objectName: "mobileTabBar"
    property var app: null
    implicitHeight: 8 + 22 + 4 + 14 + 8
    color: Qt.rgba(0.05, 0.07, 0.1, 0.98)
    Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 0
        Repeater {
            model: root.app ? root.app.destinations : []
            delegate: AbstractButton {
                id: tab
                required property var modelData
                required property int index
                readonly property bool current: root.app.branch === index
                readonly property color tint: current ? AppTheme.primary : AppTheme.mutedGrey
                objectName: "tab" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                Accessible.role: Accessible.Button
                Accessible.name: L10n.t[modelData.labelKey]
                Accessible.checked: current
                contentItem: ColumnLayout {
                    spacing: 4
                    NavGlyph {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 22; implicitHeight: 22
                        kind: tab.modelData.icon.replace("-outline", "")
                        color: tab.tint
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: L10n.t[tab.modelData.labelKey]
                        font.pointSize: 10
                        font.weight: Font.DemiBold
                        color: tab.tint
                    }
                }
                onClicked: root.app.selectBranch(index)
            }
        }
    }
}

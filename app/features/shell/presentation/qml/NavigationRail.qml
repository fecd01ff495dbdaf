// The wide layout's rail: the wordmark, then the four destinations; labels
// beside the icons when `extended`. Selected items use the accent colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

Rectangle {
    id: root
    objectName: "navigationRail"
    property var app: null
    property bool extended: false
    property real wordmarkWidth: 56
    implicitWidth: extended ? 220 : 80
    color: Qt.rgba(0, 0, 0, 0.18)
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 20
        spacing: 8
        YoskWordmark {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            Layout.preferredWidth: root.wordmarkWidth
            Layout.preferredHeight: root.wordmarkWidth / aspect
            wordmarkWidth: root.wordmarkWidth
        }
        Repeater {
            model: root.app ? root.app.destinations : []
            delegate: ItemDelegate {
                id: item
                required property var modelData
                required property int index
                readonly property bool current: root.app.branch === index
                objectName: "railItem" + index
                Layout.preferredWidth: root.width - 24
                Layout.maximumWidth: root.width - 24
                Layout.alignment: Qt.AlignHCenter
                implicitHeight: root.extended ? 48 : 56
                Accessible.role: Accessible.Button
                Accessible.name: L10n.t[modelData.labelKey]
                Accessible.checked: current
                contentItem: RowLayout {
                    spacing: 14
                    NavGlyph {
                        Layout.alignment: root.extended ? Qt.AlignVCenter : Qt.AlignCenter
                        Layout.fillWidth: !root.extended
                        kind: item.modelData.selectedIcon
                        filled: item.current
                        color: item.current ? AppTheme.primary : AppTheme.mutedGrey
                    }
                    Label {
                        visible: root.extended
                        Layout.fillWidth: true
                        text: L10n.t[item.modelData.labelKey]
                        color: item.current ? AppTheme.primary : AppTheme.mutedGrey
                        font.weight: item.current ? Font.DemiBold : Font.Normal
                    }
                }
                onClicked: root.app.selectBranch(index)
            }
        }
        Item { Layout.fillHeight: true }
    }
}

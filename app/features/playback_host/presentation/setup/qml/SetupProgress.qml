// The progress strip: one thin bar and label per segment, lit up to the
// current one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

RowLayout {
    id: root
    objectName: "hostSetupProgress"
    property var setup: null
    spacing: 8
    Accessible.name: setup ? setup.progressLabel : ""

    Repeater {
        model: root.setup ? root.setup.progressLabels : []
        ColumnLayout {
            required property int index
            required property string modelData
            readonly property bool reached: root.setup && index <= root.setup.progressPosition
            readonly property bool current: root.setup && index === root.setup.progressPosition
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 6
            Rectangle {
                Layout.fillWidth: true
                height: 4
                radius: 2
                color: parent.reached ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.15)
            }
            Label {
                text: parent.modelData
                elide: Text.ElideRight
                font.pixelSize: 12
                color: parent.current ? "white" : AppTheme.mutedGrey
                Layout.fillWidth: true
            }
        }
    }
}

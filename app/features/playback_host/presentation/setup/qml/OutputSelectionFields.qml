// The output chooser: the listed outputs (others' shown but not choosable),
// the 2-second test and "I heard it".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    readonly property var outputs: body.outputs || []
    spacing: 12

    Label {
        objectName: "outputNoneFree"
        visible: root.outputs.length === 0
        text: "\u266a  " + L10n.t.hostSetupOutputNoneFree
        Accessible.role: Accessible.AlertMessage
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    ColumnLayout {
        visible: root.outputs.length > 0
        spacing: 12
        Layout.fillWidth: true
        Label { text: L10n.t.hostSetupOutputField; font.pixelSize: 12; color: AppTheme.lightGrey }
        ComboBox {
            objectName: "outputCombo"
            model: root.outputs
            textRole: "text"
            valueRole: "id"
            currentIndex: root.body.selectedOutputIndex !== undefined ? root.body.selectedOutputIndex : -1
            displayText: currentIndex >= 0 ? currentText : ""
            enabled: root.body.outputFieldEnabled === true
            Layout.fillWidth: true
            onActivated: index => root.setup.selectOutput(valueAt(index))
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view ? ListView.view.width : 0
                enabled: modelData.enabled
                text: modelData.text
                Accessible.name: modelData.accessibleText
                contentItem: Label { text: parent.text; elide: Text.ElideRight; opacity: parent.enabled ? 1 : 0.5 }
            }
        }
        Label {
            text: L10n.t.hostSetupOutputFieldHint
            color: AppTheme.mutedGrey
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: info.implicitHeight + 20
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.06)
            Label {
                id: info
                anchors.fill: parent
                anchors.margins: 10
                text: "\u266a  " + L10n.t.hostSetupListenTestInfo
                wrapMode: Text.WordWrap
            }
        }
        Button {
            objectName: "outputTest"
            highlighted: true
            enabled: root.body.testEnabled === true
            text: "\u25b6  " + (root.body.testLabel || "")
            // Bound, so that the layout widens the button when the longer "playing" label comes.
            Layout.preferredWidth: implicitWidth
            onClicked: root.setup.runListenTest()
        }
        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            CheckBox {
                objectName: "outputHeard"
                checked: root.body.acknowledged === true
                enabled: root.body.acknowledgeEnabled === true
                Accessible.name: L10n.t.hostSetupListenTestHeard
                onToggled: root.setup.acknowledgeListenTest(checked)
            }
            ColumnLayout {
                Layout.fillWidth: true
                Label { text: L10n.t.hostSetupListenTestHeard; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                Label {
                    text: root.body.acknowledgeSubtitle || ""
                    color: AppTheme.mutedGrey
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}

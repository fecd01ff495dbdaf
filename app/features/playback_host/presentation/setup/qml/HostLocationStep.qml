// Branch and zone, their player count and the player name. The name field
// keeps what was typed until the wizard itself changes the name.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    readonly property var body: setup ? setup.body : ({})
    property string lastName: ""
    spacing: 12

    Component.onCompleted: {
        lastName = setup ? setup.deviceName : ""
        name.text = lastName
    }
    Connections {
        target: root.setup
        function onChanged() {
            if (root.setup.deviceName !== root.lastName) {
                root.lastName = root.setup.deviceName
                if (name.text !== root.lastName) name.text = root.lastName
            }
        }
    }

    Label {
        text: root.body.customerLine || ""
        color: AppTheme.mutedGrey
        Layout.fillWidth: true
    }
    HostReadOnlyMode {
        visible: root.body.showReadOnlyMode === true
        title: root.body.readOnlyModeTitle || ""
        Layout.fillWidth: true
    }
    Label { text: L10n.t.hostSetupBranchAndZone; font.pixelSize: 12; color: AppTheme.lightGrey }
    ComboBox {
        objectName: "locationCombo"
        model: root.body.locations || []
        textRole: "text"
        valueRole: "id"
        currentIndex: root.body.selectedLocationIndex !== undefined ? root.body.selectedLocationIndex : -1
        enabled: root.body.locationEditable === true
        displayText: currentIndex >= 0 ? currentText : ""
        Layout.fillWidth: true
        onActivated: index => root.setup.selectLocation(valueAt(index))
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: ListView.view ? ListView.view.width : 0
            text: modelData.text
            contentItem: Label { text: parent.text; elide: Text.ElideRight }
        }
    }
    Label {
        objectName: "locationCount"
        visible: (root.body.countLine || "") !== ""
        text: root.body.countLine || ""
        color: root.body.countWarning ? "#F5A623" : AppTheme.mutedGrey
    }
    // A caption that stays: the style's placeholder goes once the field is filled.
    Label {
        objectName: "locationNameCaption"
        text: L10n.t.hostSetupPlayerName
        color: AppTheme.lightGrey
        font.pixelSize: 12
        Layout.bottomMargin: -8
        visible: name.visible
    }
    TextField {
        id: name
        objectName: "locationName"
        visible: root.body.showNameField === true
        readOnly: root.body.nameEditable !== true
        Accessible.name: L10n.t.hostSetupPlayerName
        Layout.fillWidth: true
        onAccepted: root.setup.continueLocation(text)
    }
    Label {
        visible: name.visible && root.body.showFixedHint === true
        text: L10n.t.hostSetupFixedByDashboard
        color: AppTheme.mutedGrey
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Button {
        objectName: "locationContinue"
        highlighted: true
        enabled: root.setup && !root.setup.busy
        text: root.body.locationButton || ""
        Layout.alignment: Qt.AlignRight
        onClicked: root.setup.continueLocation(name.text)
    }
}

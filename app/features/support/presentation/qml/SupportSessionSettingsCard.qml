// The Diagnostics section's card of the current, pending or most recent
// support session.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property var model: null

    objectName: "supportSettingsCard"
    visible: !!model && model.cardVisible
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? column.implicitHeight + 32 : 0
    radius: 12
    color: AppTheme.surface

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 6
        Label {
            objectName: "supportCardTitle"
            text: root.model ? root.model.cardTitle : ""
            font.bold: true
            font.pixelSize: 16
            color: "white"
        }
        Label { objectName: "supportCardRequester"; text: root.model ? root.model.cardRequester : ""; color: AppTheme.lightGrey }
        Label { objectName: "supportCardAccess"; text: root.model ? root.model.cardAccess : ""; color: AppTheme.lightGrey }
        Label {
            objectName: "supportCardEnded"
            visible: text.length > 0
            text: root.model ? root.model.cardEndedLine : ""
            color: AppTheme.mutedGrey
        }
        Button {
            objectName: "supportCardEnd"
            Layout.alignment: Qt.AlignRight
            visible: !!root.model && root.model.cardShowEnd
            text: root.model ? root.model.endLabel : ""
            onClicked: root.model.endSupport()
        }
    }
}

// The shell's strip while a support session is active: who has which
// access, the time left and "End support". One live region for assistive
// technology.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

Rectangle {
    id: root
    property var model: null

    objectName: "supportBanner"
    visible: !!model && model.bannerVisible
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? 76 : 0
    color: Qt.rgba(AppTheme.secondary.r, AppTheme.secondary.g, AppTheme.secondary.b, 0.16)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.model ? root.model.bannerLiveRegion : ""

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12
        // A support agent: a head with a headset.
        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Rectangle { x: 7; y: 3; width: 10; height: 10; radius: 5; color: AppTheme.secondary }
            Rectangle { x: 3; y: 15; width: 18; height: 8; radius: 4; color: AppTheme.secondary }
            Rectangle { x: 4; y: 6; width: 3; height: 5; radius: 1; color: "white" }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "supportBannerTitle"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: root.model ? root.model.bannerTitlePrefix + "<b>" + root.model.bannerRequester + "</b>" : ""
                color: "white"
                elide: Text.ElideRight
            }
            Label {
                objectName: "supportBannerAccess"
                text: root.model ? root.model.bannerAccess : ""
                color: AppTheme.lightGrey
            }
            Label {
                objectName: "supportBannerRemaining"
                text: root.model ? root.model.bannerRemaining : ""
                color: AppTheme.lightGrey
            }
        }
        Button {
            objectName: "supportBannerEnd"
            text: root.model ? root.model.endLabel : ""
            flat: true
            onClicked: root.model.endSupport()
        }
    }
}

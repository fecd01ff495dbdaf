// The first page: what the setup does, and the three ways to start it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    spacing: 12

    Label {
        text: L10n.t.hostSetupWelcomeIntro
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Label {
        text: L10n.t.hostSetupWelcomeLock
        color: AppTheme.mutedGrey
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Flow {
        spacing: 12
        Layout.fillWidth: true
        Button {
            objectName: "welcomeSignIn"
            highlighted: true
            text: "\u279c  " + L10n.t.hostSetupWelcomeSignIn
            onClicked: root.setup.signIn()
        }
        Button {
            objectName: "welcomePair"
            text: "#  " + L10n.t.hostSetupWelcomePair
            onClicked: root.setup.pairWithCode()
        }
        Button {
            objectName: "welcomeMultiple"
            text: "\u266b  " + L10n.t.hostSetupWelcomeMultiple
            onClicked: root.setup.setUpMultiple()
        }
    }
}

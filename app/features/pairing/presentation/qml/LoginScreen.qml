// The sign-in screen: the wordmark and title, the body of the sign-in state
// (the sign-in form, a spinner, a branch or zone choice, the name form, or a
// failure with "Try again") and the link to the pairing screen. Each body is
// made anew when it is shown, so the name form starts from the state's name.
// Draws `login` (LoginScreenModel).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Widgets

YoskScaffold {
    id: root
    property var login: null
    readonly property string body: login ? login.body : ""

    ContentBounds {
        anchors.fill: parent
        maxWidth: AppTheme.isWide(root.width) ? 480 : Infinity

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Item { Layout.fillHeight: true }
            YoskWordmark {
                id: wordmark
                wordmarkHeight: 40
                Layout.preferredHeight: 40
                Layout.preferredWidth: 40 * wordmark.aspect
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "loginTitle"
                text: root.login ? root.login.title : ""
                font.pixelSize: 24
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Loader {
                objectName: "loginBody"
                Layout.fillWidth: true
                sourceComponent: root.body === "signIn" ? signInForm
                               : root.body === "spinner" ? spinner
                               : root.body === "branches" || root.body === "zones" ? choice
                               : root.body === "name" ? nameForm
                               : root.body === "failure" ? failure : null
            }
            OnboardingDoorLink {
                objectName: "loginPairingLink"
                label: root.login ? root.login.pairingCodeLink : ""
                Layout.fillWidth: true
                onActivated: root.login.openPairing()
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: signInForm
        ColumnLayout {
            spacing: 12
            // A caption that stays: the style's placeholder goes once the field is filled.
            Label {
                objectName: "loginEmailFieldCaption"
                text: L10n.t.loginEmail
                color: AppTheme.lightGrey
                font.pixelSize: 12
                Layout.bottomMargin: -8
            }
            TextField {
                id: email
                objectName: "loginEmailField"
                Accessible.name: L10n.t.loginEmail
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Layout.fillWidth: true
                onAccepted: password.forceActiveFocus()
            }
            // A caption that stays: the style's placeholder goes once the field is filled.
            Label {
                objectName: "loginPasswordFieldCaption"
                text: L10n.t.loginPassword
                color: AppTheme.lightGrey
                font.pixelSize: 12
                Layout.bottomMargin: -8
            }
            TextField {
                id: password
                objectName: "loginPasswordField"
                Accessible.name: L10n.t.loginPassword
                echoMode: TextInput.Password
                passwordCharacter: "•"
                Layout.fillWidth: true
                onAccepted: root.login.submit(email.text, password.text)
            }
            Button {
                objectName: "loginSignInButton"
                text: L10n.t.loginSignIn
                highlighted: true
                Layout.fillWidth: true
                onClicked: root.login.submit(email.text, password.text)
            }
        }
    }

    Component {
        id: spinner
        ColumnLayout {
            spacing: 12
            BusyIndicator { running: true; Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "loginBodyText"
                text: root.login.bodyText
                color: AppTheme.lightGrey
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
        }
    }

    Component {
        id: choice
        ColumnLayout {
            spacing: 8
            Label {
                objectName: "loginBodyText"
                text: root.login.bodyText
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: root.login.choices
                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: "loginChoice" + index
                    text: modelData.label
                    flat: false
                    Layout.fillWidth: true
                    onClicked: root.login.choose(modelData.id)
                }
            }
        }
    }

    Component {
        id: nameForm
        ColumnLayout {
            spacing: 12
            // A caption that stays: the style's placeholder goes once the field is filled.
            Label {
                objectName: "loginNameFieldCaption"
                text: L10n.t.loginDeviceName
                color: AppTheme.lightGrey
                font.pixelSize: 12
                Layout.bottomMargin: -8
            }
            TextField {
                id: name
                objectName: "loginNameField"
                Accessible.name: L10n.t.loginDeviceName
                text: root.login.deviceName
                focus: true
                Layout.fillWidth: true
                Component.onCompleted: forceActiveFocus()
                onAccepted: root.login.confirmName(text)
            }
            Label {
                objectName: "loginZoneFullText"
                visible: text.length > 0
                text: root.login.zoneFullText
                color: AppTheme.error
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Button {
                objectName: "loginRegisterButton"
                text: L10n.t.loginRegister
                highlighted: true
                enabled: root.login.canRegister(name.text)
                Layout.fillWidth: true
                onClicked: root.login.confirmName(name.text)
            }
            Button {
                objectName: "loginChooseAnotherZoneButton"
                visible: root.login.showChooseAnotherZone
                text: L10n.t.loginChooseAnotherZone
                flat: true
                Layout.alignment: Qt.AlignHCenter
                onClicked: root.login.chooseAnotherZone()
            }
        }
    }

    Component {
        id: failure
        ColumnLayout {
            spacing: 12
            Label {
                objectName: "loginBodyText"
                text: root.login.bodyText
                color: AppTheme.error
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }
            Button {
                objectName: "loginTryAgainButton"
                text: L10n.t.loginTryAgain
                highlighted: true
                Layout.alignment: Qt.AlignHCenter
                onClicked: root.login.tryAgain()
            }
        }
    }
}

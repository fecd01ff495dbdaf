// The setup account's sign-in; the two fields live as long as the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core

ColumnLayout {
    id: root
    property var setup: null
    spacing: 12

    function submit() { root.setup.submitCredentials(email.text, password.text) }

    Label {
        text: root.setup ? root.setup.body.credentialsIntro : ""
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    // A caption that stays: the style's placeholder goes once the field is filled.
    Label {
        objectName: "credentialsEmailCaption"
        text: L10n.t.hostSetupEmail
        color: AppTheme.lightGrey
        font.pixelSize: 12
        Layout.bottomMargin: -8
    }
    TextField {
        id: email
        objectName: "credentialsEmail"
        Accessible.name: L10n.t.hostSetupEmail
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        Layout.fillWidth: true
        onAccepted: password.forceActiveFocus()
    }
    // A caption that stays: the style's placeholder goes once the field is filled.
    Label {
        objectName: "credentialsPasswordCaption"
        text: L10n.t.hostSetupPassword
        color: AppTheme.lightGrey
        font.pixelSize: 12
        Layout.bottomMargin: -8
    }
    TextField {
        id: password
        objectName: "credentialsPassword"
        Accessible.name: L10n.t.hostSetupPassword
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        Layout.fillWidth: true
        onAccepted: root.submit()
    }
    Button {
        objectName: "credentialsContinue"
        highlighted: true
        text: L10n.t.hostSetupContinue
        Layout.alignment: Qt.AlignRight
        onClicked: root.submit()
    }
}

// The host setup wizard: one page per step in the common frame. Draws
// `setup` (HostSetupScreenModel); every decision is the model's.
import QtQuick
import QtQuick.Controls

SetupFlowLayout {
    id: root

    pageContent: Loader {
        id: pageLoader
        objectName: "hostSetupPage"
        width: parent ? parent.width : 0
        sourceComponent: {
            switch (root.setup ? root.setup.page : "") {
            case "welcome": return welcome
            case "credentials": return credentials
            case "pairing": return pairing
            case "location": return location
            case "modeChange": return modeChange
            case "output": return output
            case "review": return review
            case "modeReview": return modeReview
            case "recovery": return recovery
            case "completion": return completion
            }
            return null
        }
    }

    Component { id: welcome; HostWelcomeStep { setup: root.setup } }
    Component { id: credentials; HostCredentialsStep { setup: root.setup } }
    Component { id: pairing; HostPairingStep { setup: root.setup } }
    Component { id: location; HostLocationStep { setup: root.setup } }
    Component { id: modeChange; HostModeChangeStep { setup: root.setup } }
    Component { id: output; OutputStep { setup: root.setup } }
    Component { id: review; HostSetupReviewStep { setup: root.setup } }
    Component { id: modeReview; HostModeReviewStep { setup: root.setup } }
    Component { id: recovery; HostRecoveryStep { setup: root.setup } }
    Component { id: completion; HostCompletionStep { setup: root.setup } }
}

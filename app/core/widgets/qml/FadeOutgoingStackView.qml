// A page stack with the app's page transitions: the platform's own slide
// for the page coming in, and the page being covered fading out over the
// first half of a push (and back in over the second half of a pop), with
// the toolkit's ease-out curve. An uncovered page keeps full opacity.
import QtQuick
import QtQuick.Controls

StackView {
    id: control
    readonly property int transitionDuration: 200

    pushExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: (control.mirrored ? 0.5 : -0.5) * control.width; duration: control.transitionDuration; easing.type: Easing.OutCubic }
        SequentialAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: control.transitionDuration / 2; easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1, 1] }
            PauseAnimation { duration: control.transitionDuration / 2 }
        }
    }
    popEnter: Transition {
        NumberAnimation { property: "x"; from: (control.mirrored ? 0.5 : -0.5) * control.width; to: 0; duration: control.transitionDuration; easing.type: Easing.OutCubic }
        SequentialAnimation {
            PropertyAction { property: "opacity"; value: 0 }
            PauseAnimation { duration: control.transitionDuration / 2 }
            // The same curve run backwards.
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: control.transitionDuration / 2; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1, 1] }
        }
    }
    replaceExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: (control.mirrored ? 0.5 : -0.5) * control.width; duration: control.transitionDuration; easing.type: Easing.OutCubic }
        SequentialAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: control.transitionDuration / 2; easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1, 1] }
            PauseAnimation { duration: control.transitionDuration / 2 }
        }
    }
}

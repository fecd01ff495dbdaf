// The player page above the shell. Whether it is wide is fixed when the
// page opens (the window at least 600 logical pixels wide): wide, an opaque
// full page that fades in; narrow, a sheet sliding up from one full height
// below over the shell dimmed to 28 % black, closed by a tap beside it.
// Both take 300 ms each way. In multi usage mode the device context bar
// stands above the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yosk.Core
import Yosk.Player

Item {
    id: root
    property var app: null
    // Fixed at creation, as the page was built.
    property bool wide: true
    property bool closing: false
    readonly property bool shown: !closing
    objectName: wide ? "playerFullPage" : "playerSheetPage"

    function close() {
        if (root.closing)
            return
        root.closing = true
        leave.start()
    }

    Component.onCompleted: {
        root.wide = root.app.layoutFor(Window.width).wide
        // After the first layout, when the page's height is known.
        Qt.callLater(() => enter.start())
    }

    // The barrier: transparent and inert on a wide page, dimmed and closing on a narrow one.
    Rectangle {
        id: barrier
        objectName: "playerPageBarrier"
        anchors.fill: parent
        color: root.wide ? "transparent" : Qt.rgba(0, 0, 0, 0.28)
        opacity: 0
        MouseArea {
            anchors.fill: parent
            enabled: !root.wide
            onClicked: root.close()
        }
    }

    ColumnLayout {
        id: page
        anchors.fill: parent
        spacing: 0
        opacity: root.wide ? 0 : 1
        transform: Translate { id: slide; y: root.wide ? 0 : root.height }

        DeviceContextBar {
            visible: root.app.multiMode
            app: root.app
            Layout.fillWidth: true
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: root.wide ? fullPage : sheet
        }
    }

    Component {
        id: fullPage
        PlayerRouteFullPage {
            player: root.app.player
            closeAction: () => root.close()
        }
    }
    Component {
        id: sheet
        Item {
            // The shell shows above the sheet's top.
            PlayerRouteSheet {
                objectName: "playerSheet"
                anchors.fill: parent
                anchors.topMargin: 32
                player: root.app.player
                closeAction: () => root.close()
            }
        }
    }

    ParallelAnimation {
        id: enter
        NumberAnimation { target: barrier; property: "opacity"; to: 1; duration: 300 }
        NumberAnimation { target: page; property: "opacity"; to: 1; duration: 300; easing.type: Easing.OutCubic }
        NumberAnimation { target: slide; property: "y"; from: root.wide ? 0 : root.height; to: 0; duration: 300; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: leave
        ParallelAnimation {
            NumberAnimation { target: barrier; property: "opacity"; to: 0; duration: 300 }
            NumberAnimation { target: page; property: "opacity"; to: root.wide ? 0 : 1; duration: 300 }
            NumberAnimation { target: slide; property: "y"; to: root.wide ? 0 : root.height; duration: 300; easing.type: Easing.OutCubic }
        }
        ScriptAction { script: root.app.closePlayer() }
    }
}

// A track row's menu (vertical dots): "Play from this track". It takes the
// row's channel id, its track {id, title, ...} and whether the playlist is
// the customer's own; `playAction` plays the row's context from the track.
import QtQuick
import QtQuick.Controls
import Yosk.Core

ToolButton {
    id: root
    property string channelId: ""
    property var track: ({})
    property bool editable: false
    property var playAction: null

    text: "\u22EE"
    Accessible.name: L10n.t.detailTrackMenu
    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: L10n.t.detailTrackMenu
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "trackRowMenu"
        y: root.height
        MenuItem {
            objectName: "trackRowPlayFrom"
            text: L10n.t.detailPlayFromTrack
            onTriggered: if (root.playAction) root.playAction()
        }
    }
}

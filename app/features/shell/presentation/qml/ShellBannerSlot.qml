// The shell's one banner, as the shell model decides it (`shell.banner`):
// support session, restoring, takeover, playback issue, stopped station,
// update or the status note; empty and of no height otherwise.
import QtQuick
import Yosk.Core
import Yosk.Widgets
import Yosk.Support
import Yosk.PlaybackHealth
import Yosk.Station

Item {
    id: root
    objectName: "shellBannerSlot"
    property var app: null
    // Only the shown layout's slot loads its banner.
    property bool active: true
    readonly property var shell: app ? app.shell : null
    readonly property string kind: shell ? shell.banner : "none"
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    visible: kind !== "none"

    Loader {
        id: loader
        width: root.width
        sourceComponent: !root.active ? null
                       : root.kind === "supportSession" ? supportSession
                       : root.kind === "supportRestoring" ? supportRestoring
                       : root.kind === "takeover" ? takeover
                       : root.kind === "playbackIssue" ? playbackIssue
                       : root.kind === "stationStopped" ? stationStopped
                       : root.kind === "update" ? update
                       : root.kind === "statusNote" ? statusNote : null
    }
    Component { id: supportSession; SupportSessionBanner { model: root.shell.supportSession } }
    Component { id: supportRestoring; SupportRestoringStatus {} }
    Component {
        id: takeover
        TakeoverBanner { message: root.shell.takeoverMessage; dismissAction: () => root.shell.dismissTakeover() }
    }
    Component { id: playbackIssue; PlaybackIssueBannerHost { model: root.shell.playbackIssue } }
    Component {
        id: stationStopped
        StationStoppedBanner { objectName: "stationStoppedBanner"; dismissAction: () => root.shell.dismissStationStop() }
    }
    Component { id: update; UpdateBanner { model: root.app.updateBanner } }
    Component { id: statusNote; PlaybackStatusNoteStrip { text: root.shell.statusNote } }
}

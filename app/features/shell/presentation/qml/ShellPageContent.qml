// The current branch page: the route's mounted component, or the
// placeholder with the route's title.
import QtQuick

Item {
    id: root
    property var app: null
    readonly property url pageUrl: app ? app.pageSource : ""
    clip: true
    Loader {
        anchors.fill: parent
        source: root.pageUrl
        active: root.pageUrl.toString() !== ""
        onLoaded: item.model = Qt.binding(() => root.app ? root.app.pageModel : null)
    }
    PlaceholderPage {
        anchors.fill: parent
        visible: root.pageUrl.toString() === ""
        titleKey: root.app ? root.app.pageTitleKey : ""
    }
}

// The current branch page: the route's mounted component, or the
// placeholder with the route's title.
import QtQuick

Item {
    id: root
    property var app: null
    clip: true
    Loader {
        anchors.fill: parent
        source: root.app ? root.app.pageSource : ""
        active: source.toString() !== ""
    }
    PlaceholderPage {
        anchors.fill: parent
        visible: !root.app || root.app.pageSource.toString() === ""
        titleKey: root.app ? root.app.pageTitleKey : ""
    }
}

import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import SDK.Core 1.0

Controls.Page {
    id: page

    property Component pageFooterComponent: null
    property bool pageFooterSeparate: false
    property string telemetrySuffix: "Page"
    property var previousCurrentItem: null

    // A view is reported when the page becomes the current one, not on every notification that keeps it.
    function reportView() {
        var current = view.currentItem
        if (current === page && previousCurrentItem !== page && objectName !== "")
            TelemetryViewHandler.addEvent(objectName.indexOf("Page") >= 0 ? objectName : objectName + telemetrySuffix)
        previousCurrentItem = current
    }

    Component.onCompleted: reportView()

    Connections {
        target: view
        function onCurrentItemChanged() { page.reportView() }
        function onCurrentIndexChanged() { page.reportView() }
    }
}

import QtQuick 2.9
import SDK.Core 1.0

// Covers a control and reports its presses or clicks as usage telemetry under `widgetName`; the
// control decides what happens to the event afterwards.
MouseArea {
    id: area

    property Item reported: parent
    property string widgetName: reported.objectName + reported.telemetrySuffix
    // Controls without a name stay silent unless they ask to report anyway.
    property bool reportUnnamed: false

    anchors.fill: parent
    acceptedButtons: Qt.LeftButton | Qt.RightButton

    function report(mouse) {
        if (!reportUnnamed && reported.objectName === "")
            return
        var point = area.mapToGlobal(mouse.x, mouse.y)
        TelemetryClickHandler.addEvent(point.x, point.y, widgetName, mouse.button)
    }
}

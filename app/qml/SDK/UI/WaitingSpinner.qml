import QtQuick 2.9

Item {
    id: spinner

    property int barCount: 3
    property int spacing: 18
    property color color: "#E8E6E6"
    property color highlightColor: "#0078D6"
    property int radius: 6
    property int highlightRadius: 9
    // Runs 0 .. barCount: the last step lights no dot, a pause before the next round.
    property int activeIndex: 0

    implicitWidth: dots.implicitWidth
    implicitHeight: dots.implicitHeight

    Row {
        id: dots
        spacing: spinner.spacing
        Repeater {
            model: spinner.barCount
            Item {
                width: 2 * spinner.highlightRadius
                height: width
                Rectangle {
                    readonly property bool active: index === spinner.activeIndex
                    anchors.centerIn: parent
                    width: 2 * (active ? spinner.highlightRadius : spinner.radius)
                    height: width
                    radius: width / 2
                    color: active ? spinner.highlightColor : spinner.color
                    Behavior on color {
                        ColorAnimation { duration: 100 }
                    }
                }
            }
        }
    }

    Timer {
        objectName: "stepTimer"
        interval: Math.floor(680 / Math.max(1, spinner.barCount))
        repeat: true
        running: true
        onTriggered: spinner.activeIndex = spinner.activeIndex >= spinner.barCount ? 0 : spinner.activeIndex + 1
    }
}

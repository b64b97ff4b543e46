import QtQuick 2.9
import AppStyles 1.0

// The steps of the update: done steps filled with a check, the current one filled with its number, later
// ones as rings; bars join the steps.
Item {
    id: indicator

    property int count: 1
    property int currentIndex: 0

    implicitHeight: 28

    Row {
        objectName: "steps"
        // A position, not an anchor: an anchor let go when the count grows leaves the row where it was.
        x: indicator.count === 1 ? (indicator.width - width) / 2 : 0
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: indicator.count
            Row {
                readonly property bool done: index < indicator.currentIndex
                readonly property bool current: index === indicator.currentIndex
                Item {
                    width: 28
                    height: 28
                    Rectangle {
                        anchors.centerIn: parent
                        width: done || current ? 26 : 28
                        height: width
                        radius: width / 2
                        color: done || current ? "#0078D6" : "transparent"
                        border.width: done || current ? 0 : 2
                        border.color: "#9E9E9E"
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !done
                        text: index + 1
                        color: current ? "white" : "#9E9E9E"
                        font.family: Typography.family
                        font.weight: Font.Medium
                        font.pixelSize: Typography.smallFontSize
                    }
                    Image {
                        anchors.centerIn: parent
                        visible: done
                        width: 10
                        height: 8
                        source: "qrc:///resources/icons/WhiteCheck.svg"
                    }
                }
                Rectangle {
                    visible: index < indicator.count - 1
                    anchors.verticalCenter: parent.verticalCenter
                    width: indicator.count > 1 ? (indicator.width - 28 * indicator.count) / (indicator.count - 1) : 0
                    height: 4
                    color: done ? "#0078D6" : "#9E9E9E"
                }
            }
        }
    }
}

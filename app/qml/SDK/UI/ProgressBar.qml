import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls

Controls.ProgressBar {
    id: control

    from: 0
    to: 100
    value: 0

    background: Rectangle {
        implicitHeight: 5
        color: "#E8E6E6"
        radius: 3
    }
    contentItem: Item {
        implicitHeight: 5
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: "#3C97EF"
        }
    }
}

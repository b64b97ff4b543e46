import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.Button {
    id: control

    property string telemetrySuffix: "ActionButton"

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.regularFontSize
    leftPadding: 23
    rightPadding: 23

    contentItem: Text {
        text: control.text
        font: control.font
        color: "#FFFFFF"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 130
        implicitHeight: 38
        radius: 4
        color: control.pressed || control.checked ? "#00589C"
             : control.hovered ? "#1A99FD"
             : control.enabled ? "#0078D6" : Qt.rgba(0, 0.47, 0.84, 0.4)
    }

    PressReporter {}
}

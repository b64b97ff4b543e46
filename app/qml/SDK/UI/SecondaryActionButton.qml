import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.Button {
    id: control

    property string telemetrySuffix: "ActionButton"
    readonly property color textColor: control.pressed || control.checked ? "#00589C"
                                     : control.hovered ? "#1A99FD" : "#0078D6"

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.regularFontSize
    leftPadding: 23
    rightPadding: 23

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.textColor
        opacity: control.enabled ? 1 : 0.3
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 130
        implicitHeight: 38
        radius: 4
        color: "white"
        border.width: 1
        border.color: control.textColor
    }

    PressReporter {
        passedButtons: Qt.LeftButton | Qt.RightButton
    }
}

import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.Button {
    id: control

    property string telemetrySuffix: "ActionLinkButton"

    font.family: Typography.family
    font.weight: Font.Medium
    font.pixelSize: Typography.regularFontSize

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.pressed || control.checked ? "#00589C" : control.hovered ? "#1A99FD" : "#0078D6"
        opacity: control.enabled ? 1 : 0.3
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 130
        implicitHeight: 38
        color: "transparent"
    }

    PressReporter {}
}

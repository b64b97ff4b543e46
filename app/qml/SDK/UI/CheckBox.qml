import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import AppStyles 1.0

Controls.CheckBox {
    id: control

    property string telemetrySuffix: "CheckBox"
    property string checkBoxIcon: "qrc:///resources/icons/check.svg"
    readonly property color linkColor: contentItem && contentItem.linkColor !== undefined ? contentItem.linkColor : "white"

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.regularFontSize

    indicator: Rectangle {
        implicitWidth: 14
        implicitHeight: 14
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 1
        border.width: 1
        border.color: "#0078D6"
        Image {
            anchors.centerIn: parent
            width: 10
            height: 8
            source: control.checkBoxIcon
            visible: control.checked
        }
    }

    contentItem: Label {
        text: control.text
        font: control.font
        leftPadding: control.indicator.width + 10
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        passedClickButtons: Qt.LeftButton | Qt.RightButton

        // Under the label's own area, which opens links and hands every other click on to this one.
        ClickReporter {
            z: -1
            reported: control
            widgetName: control.objectName + control.telemetrySuffix + "1"
            onClicked: {
                report(mouse)
                if (mouse.button === Qt.LeftButton)
                    control.toggle()
            }
        }
    }
}

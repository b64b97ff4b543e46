import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import QtGraphicalEffects 1.0
import AppStyles 1.0

Controls.ComboBox {
    id: control

    property string telemetrySuffix: "ComboBox"
    property string checkIcon: "qrc:///resources/icons/check.svg"

    font.family: Typography.family
    font.weight: Font.Normal
    font.pixelSize: Typography.smallFontSize

    delegate: Controls.ItemDelegate {
        id: entry
        objectName: "entry" + index
        width: control.width
        highlighted: control.highlightedIndex === index
        contentItem: Row {
            spacing: 5
            anchors.margins: 5
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 8
                source: control.checkIcon
                opacity: control.currentIndex === index ? 1 : 0
            }
            Text {
                width: entry.width - 9 - 3 * 5
                height: 20
                text: control.textRole ? model[control.textRole] : modelData
                font: control.font
                color: Qt.rgba(0, 0, 0, 0.87)
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
        ClickReporter {
            reported: control
            reportUnnamed: true
            widgetName: control.objectName + control.telemetrySuffix + "Item" + index
            onPressed: {
                report(mouse)
                mouse.accepted = mouse.button !== Qt.LeftButton
            }
        }
    }

    indicator: Canvas {
        id: triangle
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 12
        height: 8
        contextType: "2d"
        onPaint: {
            var context = getContext("2d")
            context.reset()
            if (control.popup.visible) {
                context.moveTo(0, height)
                context.lineTo(width, height)
                context.lineTo(width / 2, 0)
            } else {
                context.moveTo(0, 0)
                context.lineTo(width, 0)
                context.lineTo(width / 2, height)
            }
            context.closePath()
            context.fillStyle = "#757575"
            context.fill()
        }
        Connections {
            target: control
            function onPressedChanged() { triangle.requestPaint() }
        }
    }

    contentItem: Text {
        leftPadding: 20
        // The arrow sits over this item's right end: the text keeps 8 pixels clear of it, elided in a box
        // too narrow for it, and the box's implicit width grows by as much to hold a long name whole.
        rightPadding: control.indicator.width + control.spacing + 8
        text: control.displayText
        font: control.font
        color: "#0078D6"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 32
        border.color: "#0078D6"
        border.width: control.visualFocus ? 2 : 1
        radius: 2
    }

    popup: Controls.Popup {
        y: control.height
        width: control.width - 2
        implicitHeight: contentItem.implicitHeight
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            Controls.ScrollIndicator.vertical: Controls.ScrollIndicator {
                contentItem: Rectangle {
                    implicitWidth: 4
                    implicitHeight: 160
                    color: "#C4C4C4"
                }
            }
        }

        background: Rectangle {
            radius: 6
            color: "white"
            layer.enabled: true
            layer.effect: DropShadow {
                verticalOffset: 2
                radius: 8
                samples: 17
                color: Qt.rgba(0, 0, 0, 0.24)
            }
        }
    }

    ClickReporter {
        reportUnnamed: true
        onPressed: {
            report(mouse)
            mouse.accepted = mouse.button !== Qt.LeftButton
        }
    }
}

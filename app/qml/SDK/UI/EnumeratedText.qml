import QtQuick 2.9
import AppStyles 1.0

Item {
    id: root

    property string telemetrySuffix: "EnumerateText"
    property ListModel model: ListModel {}
    property bool textEnumStyle: true
    property int columnSpacing: 0

    // Letters count like spreadsheet columns: 1 A, 26 Z, 27 AA.
    function letters(number) {
        var result = ""
        while (number > 0) {
            number -= 1
            result = String.fromCharCode(65 + number % 26) + result
            number = Math.floor(number / 26)
        }
        return result
    }

    implicitWidth: rows.implicitWidth
    implicitHeight: rows.implicitHeight

    Column {
        id: rows
        width: root.width
        spacing: root.textEnumStyle ? Math.max(7, root.columnSpacing) : root.columnSpacing
        Repeater {
            model: root.model
            Row {
                width: rows.width
                spacing: 7
                Rectangle {
                    id: mark
                    visible: root.textEnumStyle
                    width: 18
                    height: 18
                    radius: 9
                    color: "#5E6061"
                    Text {
                        objectName: "letter"
                        anchors.centerIn: parent
                        text: root.letters(index + 1)
                        color: "white"
                        font.family: Typography.family
                        font.pixelSize: Typography.smallFontSize
                    }
                }
                Label {
                    objectName: root.objectName + root.telemetrySuffix
                    width: parent.width - (mark.visible ? mark.width + parent.spacing : 0)
                    horizontalAlignment: Text.AlignLeft
                    text: model.text
                }
            }
        }
    }
}

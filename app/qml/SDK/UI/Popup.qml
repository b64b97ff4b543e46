import QtQuick 2.9
import QtQuick.Controls 2.2 as Controls
import QtGraphicalEffects 1.0
import AppStyles 1.0

Controls.Popup {
    id: popup

    x: (mainApplicationWindow.width - contentWidth - leftMargin - rightMargin) / 2
    y: (mainApplicationWindow.height - contentHeight - topMargin - bottomMargin) / 2 - 3
    margins: View.popupMargins
    padding: 25
    modal: true
    closePolicy: Controls.Popup.NoAutoClose

    background: Rectangle {
        color: "white"
        radius: 8
        layer.enabled: true
        layer.effect: DropShadow {
            horizontalOffset: 2
            verticalOffset: 6
            radius: 8
            samples: 17
            color: Qt.rgba(0, 0, 0, 0.24)
        }
    }

    Component.onCompleted: {
        if (popup.anchors)
            popup.anchors.centerIn = popup.parent
    }
}

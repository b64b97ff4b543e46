import QtQuick 2.9
import SDK.Core 1.0

// The package's own update page.
Item {
    id: root
    anchors.fill: parent

    Text {
        anchors.centerIn: parent
        text: qsTr("Update the firmware of your %1").arg("Talvo K6013")
    }
}

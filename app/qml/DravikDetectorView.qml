import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.Core 1.0
import SDK.UI 1.0 as UI

BuiltInView {
    id: view

    readonly property alias pageFooterComponent: page.pageFooterComponent
    readonly property alias pageFooterSeparate: page.pageFooterSeparate

    quitsOnClose: true

    Connections {
        target: DravikDetector
        function onStatusChanged() { mainApplicationWindow.showNextView() }
    }

    UI.Page {
        id: page
        objectName: "DravikDetector"
        title: qsTr("Quit Dravik")
        pageFooterSeparate: false
        pageFooterComponent: Component {
            ColumnLayout {
                spacing: 14
                UI.SmallLabel {
                    Layout.fillWidth: true
                    text: qsTr("Waiting for Dravik to quit")
                }
                UI.WaitingSpinner {
                    Layout.alignment: Qt.AlignHCenter
                    barCount: 3
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            Item { Layout.fillHeight: true }
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 320
                Layout.preferredHeight: 248
                fillMode: Image.PreserveAspectFit
                source: "qrc:///resources/icons/DravikLogo.png"
            }
            Item { Layout.fillHeight: true }
            UI.HeadLabel {
                Layout.fillWidth: true
                text: page.title
            }
            Item { Layout.fillHeight: true }
            UI.Label {
                Layout.fillWidth: true
                text: qsTr("Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.")
            }
            Item { Layout.fillHeight: true }
        }
    }
}

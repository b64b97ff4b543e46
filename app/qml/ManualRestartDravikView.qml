import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.Core 1.0
import SDK.UI 1.0 as UI
import QuenlowPrivate 1.0

BuiltInView {
    id: view

    readonly property bool onMac: Platform.os === "osx"

    quitsOnClose: true

    UI.Page {
        id: page
        objectName: "ManualRestartDravik"
        title: qsTr("Launch Dravik")
        pageFooterSeparate: true
        pageFooterComponent: Component {
            RowLayout {
                UI.SecondaryActionButton {
                    visible: view.onMac
                    objectName: "CloseButton"
                    text: qsTr("Close")
                    onClicked: mainApplicationWindow.close()
                }
                Item { Layout.fillWidth: true }
                UI.PrimaryActionButton {
                    objectName: "DoneButton"
                    text: view.onMac ? qsTr("ApplicationFolder") : qsTr("Done")
                    onClicked: {
                        if (view.onMac)
                            DravikDetector.showAppFolder()
                        mainApplicationWindow.close()
                    }
                }
            }
        }
        background: Rectangle {
            color: "white"
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            Item { Layout.fillHeight: true }
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 256
                Layout.preferredHeight: 256
                source: "qrc:///resources/icons/DravikBigIcon.png"
            }
            Item { Layout.fillHeight: true }
            UI.HeadLabel {
                Layout.fillWidth: true
                text: page.title
            }
            Item { Layout.fillHeight: true }
            UI.Label {
                Layout.fillWidth: true
                text: view.onMac ? qsTr("Go to the Applications folder to open Dravik.")
                                 : qsTr("Go to the Start > Dravik to launch Dravik.")
            }
            Item { Layout.fillHeight: true }
        }
    }
}

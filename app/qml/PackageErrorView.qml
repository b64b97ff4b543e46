import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.UI 1.0 as UI

// An error of the package: its picture, title and text, and a button that ends the program.
BuiltInView {
    id: view

    property alias text: message.text
    property alias pageName: page.objectName
    property alias pageTitle: page.title
    property string closeText

    showsTitle: true

    UI.Page {
        id: page
        pageFooterSeparate: true
        pageFooterComponent: Component {
            Item {
                UI.PrimaryActionButton {
                    objectName: page.objectName + "Close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.closeText
                    onClicked: Qt.quit()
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
                Layout.preferredWidth: 128
                Layout.preferredHeight: 128
                source: "qrc:///resources/icons/CriticalError.svg"
            }
            Item { Layout.fillHeight: true }
            UI.HeadLabel {
                Layout.fillWidth: true
                text: page.title
            }
            Item { Layout.fillHeight: true }
            UI.Label {
                id: message
                Layout.fillWidth: true
            }
            Item { Layout.fillHeight: true }
        }
    }
}

import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.Core 1.0
import SDK.UI 1.0 as UI

BuiltInView {
    id: view

    property alias text: message.text
    readonly property string brand: BundledUpdateJsonParser.brandName
    readonly property var supportUrls: ({
        "Talvo": "https://www.talvo.com/support",
        "Mirrane": "https://www.mirrane.com/support"
    })

    showsTitle: true

    UI.Page {
        id: page
        objectName: "SystemDriverNotLoaded"
        title: qsTr("Install Failed")
        pageFooterSeparate: true
        pageFooterComponent: Component {
            Item {
                UI.PrimaryActionButton {
                    objectName: page.objectName + "Exit"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Exit")
                    onClicked: Qt.quit()
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            Item { Layout.fillHeight: true }
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 400
                Layout.preferredHeight: 248
                fillMode: Image.PreserveAspectFit
                source: "qrc:///resources/icons/DriverRequireDisconnectDrives.png"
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
                text: qsTr("The firmware update encountered a problem and must start again. If this message persists, contact <a href='%1'>%2 Customer Support.</a>")
                      .arg(view.supportUrls[view.brand] || "").arg(view.brand)
            }
            Item { Layout.fillHeight: true }
        }
    }
}

import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import SDK.UI 1.0 as UI

// One step of the driver installation: picture, title and texts; shown only while it is the current one.
UI.Page {
    id: page

    property alias image: picture.source
    property int imageHeight
    property alias texts: labels.data

    visible: SwipeView.isCurrentItem
    pageFooterSeparate: false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Item { Layout.fillHeight: true }
        Image {
            id: picture
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 400
            Layout.preferredHeight: page.imageHeight
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }
        Item { Layout.fillHeight: true }
        UI.HeadLabel {
            Layout.fillWidth: true
            text: page.title
        }
        Item { Layout.fillHeight: true }
        ColumnLayout {
            id: labels
            Layout.fillWidth: true
            spacing: 15
        }
        Item { Layout.fillHeight: true }
    }
}

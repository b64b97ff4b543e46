import QtQuick 2.9

PackageErrorView {
    pageName: "InvalidQMLFile"
    pageTitle: qsTr("Invalid QML file")
    closeText: qsTr("Close")
}

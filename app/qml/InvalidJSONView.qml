import QtQuick 2.9

PackageErrorView {
    pageName: "InvalidJSONFile"
    pageTitle: qsTr("Invalid JSON file")
    closeText: qsTr("Close")
}

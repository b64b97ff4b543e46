import QtQuick 2.15
import QtQuick.Window 2.15
import SDK.Core 1.0

Window {
    visible: true
    width: 64
    height: 64
    property string appName: App.name + " " + App.version
    property int languageIndex: LanguageListModel.currentIndex
}

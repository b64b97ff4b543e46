import QtQuick 2.9
import QtQuick.Window 2.2

Window {
    width: 940
    height: 680
    visible: true
}

import QtQuick 2.15
import QtQuick.Window 2.15

// Refuses the first close request and accepts every later one.
Window {
    visible: true
    width: 64
    height: 64
    property int closings: 0
    onClosing: {
        closings += 1
        close.accepted = closings > 1
    }
}

// A drop-down menu of the window's menu bar: a dark panel with a hairline
// border and a soft shadow.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Menu {
    id: menu
    topPadding: 5
    bottomPadding: 5
    leftPadding: 5
    rightPadding: 5

    background: Item {
        implicitWidth: 230
        Repeater {
            model: 4
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -(index + 1)
                anchors.topMargin: -(index + 1) + 3
                radius: 8 + index + 1
                color: Qt.rgba(0, 0, 0, 0.10)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.sheetBg
            border.width: 1
            border.color: Theme.alpha("white", 0.10)
        }
    }
}

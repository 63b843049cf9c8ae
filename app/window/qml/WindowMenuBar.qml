// The window's menu bar: a slim dark strip whose menus open as dark panels.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

MenuBar {
    id: bar

    delegate: MenuBarItem {
        id: item
        objectName: "menuBar_" + text
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5
        contentItem: VText {
            text: item.text
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.body
            font.weight: Font.Medium
            color: item.highlighted ? Theme.primaryText : Theme.secondaryText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted ? Theme.alpha("white", 0.08) : "transparent"
        }
    }

    background: Rectangle {
        implicitHeight: 28
        color: Theme.controlBg
        Divider { anchors.bottom: parent.bottom; width: parent.width }
    }
}

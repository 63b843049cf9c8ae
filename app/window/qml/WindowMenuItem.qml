// An entry of a window menu: its text, and its shortcut on the right.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

MenuItem {
    id: item
    // The keys shown on the right: the action's shortcut unless set here.
    property string shortcutText: item.action && item.action.shortcut ? String(item.action.shortcut) : ""
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6

    contentItem: Item {
        implicitWidth: label.implicitWidth + keys.implicitWidth + 32
        implicitHeight: label.implicitHeight
        VText {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.body
            color: item.enabled ? Theme.primaryText : Theme.tertiaryText
        }
        VText {
            id: keys
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcutText
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.small
            color: item.highlighted ? Theme.alpha("white", 0.75) : Theme.tertiaryText
        }
    }
    background: Rectangle {
        implicitWidth: 220
        implicitHeight: 28
        radius: 5
        color: item.highlighted ? Theme.alpha(Theme.systemBlue, 0.85) : "transparent"
    }
}

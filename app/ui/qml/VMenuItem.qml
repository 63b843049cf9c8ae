// An entry of a VMenu: a symbol and its text; destructive entries are red.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

MenuItem {
    id: item
    property string symbol: ""
    property bool destructive: false
    readonly property color ink: destructive ? Theme.systemRed : Theme.primaryText
    padding: 6
    leftPadding: 10

    contentItem: Row {
        spacing: 8
        SymbolIcon {
            visible: item.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            symbol: item.symbol
            color: item.highlighted ? "white" : item.ink
            width: 13
            height: 13
        }
        VText {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.body
            color: item.highlighted ? "white" : item.ink
        }
    }
    background: Rectangle {
        implicitWidth: 210
        implicitHeight: 26
        radius: 5
        color: item.highlighted ? Theme.alpha(item.destructive ? Theme.systemRed : Theme.systemBlue, 0.85) : "transparent"
    }
}

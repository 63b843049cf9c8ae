// One way to import on the mode step: symbol, tag, title and a two-line
// description; green while it is the chosen way.
import QtQuick
import Vellor.Ui

Rectangle {
    id: card
    property string symbol: ""
    property string tag: ""
    property string title: ""
    property string desc: ""
    property bool selected: false
    signal clicked()

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: selected ? Theme.alpha(Theme.systemGreen, 0.06) : Theme.controlBg
    border.width: 1.5
    border.color: selected ? Theme.alpha(Theme.systemGreen, 0.5) : Theme.alpha(Theme.secondaryText, 0.15)

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        SymbolIcon {
            symbol: card.symbol
            color: card.selected ? Theme.systemGreen : Theme.secondaryText
            width: 24
            height: 24
        }
        VText {
            text: card.tag
            color: card.selected ? Theme.systemGreen : Theme.secondaryText
            font.family: TypeScale.mono
            font.pixelSize: 8
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }
        VText {
            text: card.title
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: 14
            font.bold: true
        }
        VText {
            width: parent.width
            text: card.desc
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.clicked()
    }
}

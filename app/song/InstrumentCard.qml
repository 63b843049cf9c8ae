// One stem of the song page: its symbol on a tile of its colour, the key in
// capitals and its playback mode.
//     InstrumentCard { key: "vocals"; title: "VOCALS"; mode: "STEM"; symbol: "mic.fill"; tint: ... }
import QtQuick
import Vellor.Ui

Rectangle {
    id: card

    property string key
    property string title
    property string mode
    property string symbol
    property color tint

    implicitHeight: 48
    radius: 8
    color: Theme.alpha(Theme.quaternaryFill, 0.5)

    Row {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Rectangle {
            width: 28
            height: 28
            radius: 6
            color: Theme.alpha(card.tint, 0.15)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: card.symbol
                color: card.tint
                width: 14
                height: 14
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            VText {
                width: card.width - 58
                elide: Text.ElideRight
                text: card.title
                color: Theme.primaryText
                font.family: TypeScale.mono
                font.pixelSize: 10
                font.weight: Font.Bold
            }
            VText {
                text: card.mode
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 8
                font.weight: Font.Medium
            }
        }
    }
}

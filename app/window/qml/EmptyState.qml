// A centred message for a screen with nothing to show yet: a symbol in a
// soft ring, a title, a line of text and an optional action.
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui

Item {
    id: es
    property string symbol: "music.note"
    property color accent: Theme.systemGreen
    property string title: ""
    property string text: ""
    property string actionText: ""
    property string actionSymbol: ""
    signal actionTriggered()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 420)
        spacing: 14

        Item {
            width: parent.width
            height: 96
            // A glow of stacked translucent rings behind the symbol.
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    anchors.centerIn: parent
                    width: 64 + index * 14
                    height: width
                    radius: width / 2
                    color: Theme.alpha(es.accent, 0.05)
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 32
                color: Theme.alpha(es.accent, 0.14)
                border.width: 1
                border.color: Theme.alpha(es.accent, 0.35)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: es.symbol
                    color: es.accent
                    width: 28
                    height: 28
                }
            }
        }
        VText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: es.title
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        VText {
            width: parent.width
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeight: 1.25
            text: es.text
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title + 1
        }
        Item { width: 1; height: 4; visible: es.actionText.length > 0 }
        VButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: es.actionText.length > 0
            text: es.actionText
            symbol: es.actionSymbol
            prominent: true
            tint: es.accent
            fg: "#0b2914"
            onClicked: es.actionTriggered()
        }
    }
}

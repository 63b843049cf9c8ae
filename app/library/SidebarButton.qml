// A navigation entry of the sidebar: symbol and caption, tinted while current.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

AbstractButton {
    id: button
    property string symbol
    property string label
    property bool isSelected: false
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    contentItem: Row {
        spacing: 8
        leftPadding: 6
        Item {
            width: 20
            height: parent.height
            SymbolIcon {
                anchors.centerIn: parent
                symbol: button.symbol
                color: button.isSelected ? Theme.systemGreen : Theme.primaryText
                width: 13
                height: 13
            }
        }
        VText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            color: button.isSelected ? Theme.systemGreen : Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: 12
            font.weight: button.isSelected ? Font.DemiBold : Font.Normal
        }
    }
    background: Rectangle {
        radius: 6
        color: button.isSelected ? Theme.alpha(Theme.systemGreen, 0.12)
             : button.hovered ? Theme.alpha("white", 0.04) : "transparent"
    }
}

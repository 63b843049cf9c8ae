// A borderless button that is only a symbol.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

AbstractButton {
    id: button
    property string symbol: ""
    property color tint: Theme.secondaryText
    property real size: 12
    implicitWidth: size + 8
    implicitHeight: size + 8
    focusPolicy: Qt.NoFocus
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            symbol: button.symbol
            color: button.tint
            width: button.size
            height: button.size
        }
    }
}

// Whether a local network was found and, if so, the address phones reach this
// computer at; its help button asks for the network setup guide.
//     NetworkStatusCard { hasWiFi: share.hasWiFi; localIP: share.localIP
//                         onHelpRequested: share.showNetworkHelp = true }
import QtQuick
import Vellor.Ui

Rectangle {
    id: card

    property bool hasWiFi: false
    property string localIP: ""
    signal helpRequested()

    readonly property color stateColor: hasWiFi ? Theme.systemGreen : Theme.systemOrange

    implicitHeight: Math.max(lines.implicitHeight, help.implicitHeight, 18) + 28
    radius: 10
    color: Theme.alpha(stateColor, 0.06)
    border.width: 1
    border.color: Theme.alpha(stateColor, 0.2)

    SymbolIcon {
        id: icon
        objectName: "statusIcon"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 18
        symbol: card.hasWiFi ? "wifi" : "wifi.slash"
        color: card.stateColor
    }
    Column {
        id: lines
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: help.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        VText {
            objectName: "statusTitle"
            width: parent.width
            text: card.hasWiFi ? "Network detected" : "No network found"
            color: card.stateColor
            font.family: TypeScale.sans
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        VText {
            objectName: "statusDetail"
            width: parent.width
            text: card.hasWiFi ? "IP: " + card.localIP : "Turn on Wi-Fi Hotspot or join a network"
            color: Theme.secondaryText
            font.family: card.hasWiFi ? TypeScale.mono : TypeScale.sans
            font.pixelSize: 10
            wrapMode: Text.Wrap
        }
    }
    VButton {
        id: help
        objectName: "networkHelp"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        symbol: "questionmark.circle"
        symbolSize: 14
        padding: 0
        fg: Theme.secondaryText
        bg: "transparent"
        onClicked: card.helpRequested()
    }
}

// The live view (first form): the active setlist in running order with the
// current entry lit, the transport, and the way out of live mode. The arrow
// keys step between entries.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Rectangle {
    id: live
    color: "black"

    // The setlist store handed over by the window; kept, never used here.
    property var setlistManager: null

    readonly property var setlist: appState.activeSetlist
    readonly property var entries: setlist ? setlist.entries : []
    readonly property int current: appState.activeSetlistEntryIndex

    Item {
        id: header
        width: parent.width
        height: 72
        Column {
            x: 32
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            SectionCaption { text: "LIVE"; color: Theme.systemRed }
            Text {
                text: live.setlist ? live.setlist.name : ""
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 22
                font.weight: Font.Bold
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            TransportButton { size: 44; anchors.verticalCenter: parent.verticalCenter }
            VButton {
                objectName: "exitLive"
                anchors.verticalCenter: parent.verticalCenter
                text: "Exit Live"
                symbol: "xmark"
                bordered: true
                onClicked: appState.exitLiveMode()
            }
        }
        Divider { anchors.bottom: parent.bottom; width: parent.width }
    }

    ListView {
        anchors.top: header.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        x: 24
        width: parent.width - 48
        spacing: 6
        clip: true
        interactive: true
        keyNavigationEnabled: false
        model: live.entries
        delegate: Rectangle {
            required property var modelData
            required property int index
            readonly property bool isCurrent: index === live.current
            width: ListView.view.width
            height: 58
            radius: 10
            color: isCurrent ? Theme.alpha(Theme.playGreen, 0.14) : Theme.alpha("white", 0.04)
            border.width: isCurrent ? 1 : 0
            border.color: Theme.alpha(Theme.playGreen, 0.5)
            Text {
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                text: Display.entryNumberText(index)
                color: isCurrent ? Theme.playGreen : Theme.tertiaryText
                font.family: TypeScale.mono
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Column {
                x: 64
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: modelData.songTitle
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 17
                    font.weight: isCurrent ? Font.Bold : Font.Medium
                }
                Text {
                    text: modelData.songArtist || (modelData.isDummy ? "Click only" : "")
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: TypeScale.body
                }
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: Display.bpmText(modelData.effectiveBpm)
                color: Theme.clickOrange
                font.family: TypeScale.mono
                font.pixelSize: TypeScale.title
                font.weight: Font.Bold
            }
        }
    }
}

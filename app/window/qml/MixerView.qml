// The mixer screen (first form): the current item's channels side by side
// with the master, and the transport.
import QtQuick
import Vellor.Ui

Rectangle {
    id: mixer
    color: Theme.mixerBg

    readonly property var song: appState.selectedSong
    readonly property var entry: appState.activeDummyEntry
    readonly property var channels: song && song.instruments ? Object.keys(song.instruments).sort() : []
    readonly property string titleText: (song ? song.title : (entry ? entry.songTitle : "")) || ""
    readonly property string subtitleText: (song ? song.artist : "Click only") || ""

    Rectangle {
        id: topBar
        width: parent.width
        height: 56
        color: Theme.transportBg
        Row {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            SymbolIcon { symbol: mixer.song ? "music.note" : "metronome"; color: Theme.voxColor; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text { text: mixer.titleText; color: Theme.labelBright; font.family: TypeScale.sans; font.pixelSize: TypeScale.title + 1; font.weight: Font.DemiBold }
                Text { text: mixer.subtitleText; color: Theme.labelDim; font.family: TypeScale.sans; font.pixelSize: TypeScale.small + 1 }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 88
            height: 34
            radius: 5
            color: Theme.meterBg
            Row {
                anchors.centerIn: parent
                Text { text: (appState.currentBar + 1) + "."; color: Theme.labelBright; font.family: TypeScale.mono; font.pixelSize: 19; font.weight: Font.Bold }
                Text { text: String(appState.currentBeat + 1); color: Theme.playGreen; font.family: TypeScale.mono; font.pixelSize: 19; font.weight: Font.Bold }
            }
        }
        TransportButton {
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            size: 38
        }
        Divider { anchors.bottom: parent.bottom; width: parent.width }
    }

    Row {
        id: strips
        anchors.top: topBar.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: 16
        spacing: 2

        Repeater {
            model: mixer.channels
            delegate: Rectangle {
                required property string modelData
                required property int index
                width: 78
                height: strips.height
                color: index % 2 ? Theme.stripBgAlt : Theme.stripBg
                Rectangle { width: parent.width; height: 3; color: Display.channelColor(modelData) }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 16
                    spacing: 8
                    Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 8; height: 8; radius: 4; color: Display.channelColor(modelData) }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Display.stripShortName(modelData)
                        color: Display.channelColor(modelData)
                        font.family: TypeScale.mono; font.pixelSize: TypeScale.body; font.weight: TypeScale.heavy; font.letterSpacing: 1
                    }
                }
                // The fader's slot.
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 70
                    width: 4
                    height: parent.height - 110
                    radius: 2
                    color: Theme.meterBg
                }
            }
        }
        Rectangle {
            width: 96
            height: strips.height
            color: Theme.stripBg
            border.width: 1
            border.color: Theme.alpha("white", 0.06)
            Rectangle { width: parent.width; height: 3; color: Theme.alpha("white", 0.8) }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 32
                text: "MASTER"
                color: Theme.labelBright
                font.family: TypeScale.mono; font.pixelSize: TypeScale.body; font.weight: TypeScale.heavy; font.letterSpacing: 1.5
            }
            SegmentMeter {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 56
                width: 80
                height: 8
                level: appState.outputLevel
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 80
                width: 4
                height: parent.height - 120
                radius: 2
                color: Theme.meterBg
            }
        }
    }
}

// The song page's transport: stop, play and pause, "Bar n · Beat n" with the
// tempo, the elapsed time and the MIXER button, over the scrub bar.
//     TransportBar { transport: transportModel }
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Song

Rectangle {
    id: bar

    property SongTransportModel transport

    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: Theme.alpha(Theme.transportBg, 0.85)
    border.width: 1
    border.color: Theme.alpha("white", 0.05)

    component TransportKey: Rectangle {
        id: key
        property string symbol
        property real symbolSize: 14
        property color fg
        signal pressed()
        width: 44
        height: 44
        radius: 8
        SymbolIcon {
            anchors.centerIn: parent
            symbol: key.symbol
            color: key.fg
            width: key.symbolSize
            height: key.symbolSize
        }
        TapHandler { onTapped: key.pressed() }
    }

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8

        Row {
            id: controls
            width: parent.width
            spacing: 12

            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                TransportKey {
                    objectName: "stopButton"
                    symbol: "stop.fill"
                    fg: Theme.primaryText
                    color: Theme.alpha(Theme.secondaryText, 0.15)
                    onPressed: bar.transport.pressStop()
                }
                TransportKey {
                    objectName: "playButton"
                    width: 56
                    symbol: "play.fill"
                    symbolSize: 18
                    readonly property bool lit: bar.transport !== null && bar.transport.playLit
                    fg: lit ? "black" : Theme.systemGreen
                    color: lit ? Theme.systemGreen : Theme.alpha(Theme.systemGreen, 0.15)
                    onPressed: bar.transport.pressPlay()
                }
                TransportKey {
                    objectName: "pauseButton"
                    symbol: "pause.fill"
                    readonly property bool lit: bar.transport !== null && bar.transport.pauseLit
                    fg: lit ? "black" : Theme.secondaryText
                    color: lit ? Theme.systemOrange : Theme.alpha(Theme.secondaryText, 0.15)
                    onPressed: bar.transport.pressPause()
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                VText {
                    objectName: "positionText"
                    text: bar.transport ? bar.transport.positionText : ""
                    color: Theme.primaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                VText {
                    objectName: "tempoText"
                    visible: text.length > 0
                    text: bar.transport ? bar.transport.tempoText : ""
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                }
            }

            Item {
                width: controls.width - x - timeText.width - mixerButton.width - 2 * controls.spacing
                height: 1
            }

            VText {
                id: timeText
                objectName: "timeText"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.transport ? bar.transport.timeText : ""
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 14
                font.weight: Font.Medium
            }

            Rectangle {
                id: mixerButton
                objectName: "mixerButton"
                anchors.verticalCenter: parent.verticalCenter
                width: mixerLabel.implicitWidth + 24
                height: mixerLabel.implicitHeight + 16
                radius: 6
                color: Theme.quaternaryFill
                Row {
                    id: mixerLabel
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "slider.horizontal.3"
                        color: Theme.primaryText
                        width: 11
                        height: 11
                    }
                    VText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "MIXER"
                        color: Theme.primaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 9
                        font.weight: TypeScale.heavy
                    }
                }
                TapHandler { onTapped: bar.transport.openMixer() }
            }
        }

        // The scrub bar is 14 high but takes 4 in the stack (it reaches 5
        // into the space above and below).
        Item {
            width: parent.width
            height: 4
            ScrubBar {
                objectName: "scrubBar"
                y: -5
                width: parent.width
                height: 14
                app: bar.transport ? bar.transport.app : null
            }
        }
    }
}

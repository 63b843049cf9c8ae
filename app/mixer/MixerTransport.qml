// The mixer's transport bar: stop, play and pause on the left; on the right
// the count-in length, tap tempo, the count-in audio switch, output routing,
// the mixer lock, SAVE MIX and the live or setlist and library buttons. The
// save confirmation shows between the two groups.
//     MixerTransport { width: parent.width; onRoutingRequested: ... }
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: root

    readonly property MixerTransportModel viewModel: transport
    // The routing button was pressed: the screen shows its routing sheet.
    signal routingRequested()

    implicitHeight: 46
    color: Theme.transportBg

    MixerTransportModel {
        id: transport
        app: AppState
    }

    // A face of fixed size with a symbol in its centre.
    component IconButton: VButton {
        padding: 0
        horizontalPadding: 0
        verticalPadding: 0
        radius: 4
    }
    // A face sized by its caption: padding 8 or 10 left/right, 7 top/bottom.
    component CaptionButton: VButton {
        verticalPadding: 7
        radius: 4
        fontSize: 9
        symbolSize: 10
        letterSpacing: 0.5
    }

    // ---- transport group ------------------------------------------------------
    Row {
        id: transportGroup
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        IconButton {
            objectName: "stop"
            width: 38; height: 30
            symbol: "stop.fill"; symbolSize: 12
            fg: Theme.stopGray
            bg: Theme.alpha("white", 0.04)
            enabled: !transport.dummy
            opacity: transport.dummy ? 0.3 : 1.0
            onClicked: transport.stop()
        }
        IconButton {
            objectName: "play"
            width: 48; height: 30
            symbol: "play.fill"; symbolSize: 14
            fg: transport.playing ? "black" : Theme.playGreen
            bg: transport.playing ? Theme.playGreen : Theme.alpha(Theme.playGreen, 0.12)
            enabled: !transport.dummy
            opacity: transport.dummy ? 0.3 : 1.0
            onClicked: transport.play()
        }
        IconButton {
            objectName: "pause"
            width: 38; height: 30
            symbol: "pause.fill"; symbolSize: 12
            fg: transport.paused ? "black" : Theme.stopGray
            bg: transport.paused ? Theme.clickOrange : Theme.alpha("white", 0.04)
            enabled: !transport.locked && !transport.dummy
            opacity: transport.dummy ? 0.3 : transport.locked ? 0.4 : 1.0
            onClicked: transport.pressPause()
        }
    }

    // ---- save confirmation ------------------------------------------------------
    // It stays in the room between the two groups, centred on the bar where
    // it fits. A failed save is told in the save banner, over this bar.
    Rectangle {
        id: confirm
        objectName: "saveConfirm"
        readonly property real leftEdge: transportGroup.x + transportGroup.width + 12
        readonly property real room: controls.x - 12 - leftEdge
        anchors.verticalCenter: parent.verticalCenter
        x: Math.max(leftEdge, Math.min((parent.width - width) / 2, controls.x - 12 - width))
        width: Math.min(Math.ceil(confirmMetrics.advanceWidth) + 24, room)
        height: confirmText.implicitHeight + 12
        radius: 6
        color: Theme.playGreen
        opacity: transport.showSaveConfirm ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        TextMetrics {
            id: confirmMetrics
            font: confirmText.font
            text: confirmText.text
        }
        VText {
            id: confirmText
            objectName: "saveConfirmText"
            anchors.centerIn: parent
            width: confirm.width - 24
            text: "Mix Saved!"
            color: "black"
            font.family: TypeScale.mono
            font.pixelSize: 11
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    // ---- control group ------------------------------------------------------------
    Row {
        id: controls
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        CaptionButton {
            objectName: "countIn"
            readonly property bool on: transport.countInBars >= 1
            horizontalPadding: 8
            symbol: "metronome"
            text: transport.countInLabel
            fg: on ? Theme.clickOrange : Theme.labelDim
            bg: on ? Theme.alpha(Theme.clickOrange, 0.15) : Theme.alpha("white", 0.04)
            borderColor: on ? Theme.alpha(Theme.clickOrange, 0.3) : "transparent"
            toolTipText: transport.countInHelp
            onClicked: transport.cycleCountIn()
        }
        CaptionButton {
            id: tapButton
            objectName: "tap"
            horizontalPadding: 8
            symbol: "hand.tap"
            text: transport.tapText
            fg: transport.tapFlash ? "black" : transport.tapBpm > 0 ? Theme.clickOrange : Theme.labelDim
            bg: transport.tapFlash ? Theme.clickOrange
                : transport.tapBpm > 0 ? Theme.alpha(Theme.clickOrange, 0.15) : Theme.alpha("white", 0.04)
            Behavior on bg { ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
            toolTipText: "Tap the beat: from the fourth tap on, the tapped tempo is applied"
            // Timed by the press, not by when the click is handled.
            PressStamp { id: tapPress; item: tapButton }
            onClicked: transport.handleTapTempo(tapPress.take())
        }
        IconButton {
            objectName: "countInAudio"
            visible: transport.countInBars >= 1
            width: 26; height: 28
            symbol: transport.countInAudio ? "speaker.wave.2.fill" : "speaker.slash.fill"
            symbolSize: 9
            fg: transport.countInAudio ? Theme.clickOrange : Theme.labelDim
            bg: transport.countInAudio ? Theme.alpha(Theme.clickOrange, 0.10) : Theme.alpha("white", 0.04)
            toolTipText: transport.countInAudioHelp
            onClicked: transport.toggleCountInAudio()
        }
        IconButton {
            objectName: "routing"
            width: 32; height: 28
            symbol: "rectangle.connected.to.line.below"; symbolSize: 12
            fg: Theme.labelDim
            bg: Theme.alpha("white", 0.04)
            toolTipText: "Audio Routing"
            onClicked: root.routingRequested()
        }
        IconButton {
            objectName: "lock"
            width: 32; height: 28
            symbol: transport.locked ? "lock.fill" : "lock.open"; symbolSize: 11
            fg: transport.locked ? Theme.clickOrange : Theme.labelDim
            bg: transport.locked ? Theme.alpha(Theme.clickOrange, 0.15) : Theme.alpha("white", 0.04)
            borderColor: transport.locked ? Theme.alpha(Theme.clickOrange, 0.3) : "transparent"
            toolTipText: transport.lockHelp
            onClicked: transport.toggleLock()
        }
        CaptionButton {
            objectName: "saveMix"
            horizontalPadding: 10
            fontSize: 8
            symbol: "square.and.arrow.down"
            text: "SAVE MIX"
            fg: Theme.alpha(Theme.playGreen, 0.7)
            bg: Theme.alpha(Theme.playGreen, 0.08)
            toolTipText: "Save current levels & mutes for this song"
            onClicked: transport.saveMixerSnapshot()
        }
        CaptionButton {
            objectName: "live"
            visible: transport.liveMode
            horizontalPadding: 10
            fontSize: 8
            text: "LIVE"
            fg: Theme.systemRed
            bg: Theme.alpha(Theme.systemRed, 0.10)
            onClicked: transport.showLive()
            // The red dot before the caption.
            Rectangle {
                width: 6; height: 6; radius: 3
                color: Theme.systemRed
                x: 6
                anchors.verticalCenter: parent.verticalCenter
            }
            leftPadding: 16
        }
        CaptionButton {
            objectName: "setlist"
            visible: !transport.liveMode
            horizontalPadding: 10
            fontSize: 8
            symbol: "list.number"
            text: "SET"
            fg: Theme.labelDim
            bg: Theme.alpha("white", 0.04)
            onClicked: transport.showSetlist()
        }
        CaptionButton {
            objectName: "library"
            horizontalPadding: 10
            fontSize: 8
            symbol: "music.note.list"
            text: "LIBRARY"
            fg: Theme.labelDim
            bg: Theme.alpha("white", 0.04)
            onClicked: transport.showLibrary()
        }
    }
}

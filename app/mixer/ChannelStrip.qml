// One stem's strip: colour bar, beat light, caption, fader with its gain in
// decibels, solo and mute, and the EQ button that opens the channel's
// effects panel. The mixer's channel row gives it its width.
//     ChannelStrip { host: mixerHost; instrumentName: "vocals"; isAlt: false; width: 84 }
import QtQuick
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: strip

    property MixerHost host
    // The fader's track; the mixer's channel row makes it fill the strip.
    property real faderHeight: 180
    property string instrumentName
    // Every second strip has the darker background.
    property bool isAlt: false
    readonly property ChannelStripModel viewModel: vm

    implicitWidth: 84
    implicitHeight: content.y + content.implicitHeight
    color: isAlt ? Theme.stripBgAlt : Theme.stripBg

    ChannelStripModel {
        id: vm
        host: strip.host
        instrumentName: strip.instrumentName
    }

    Rectangle {
        id: colourBar
        objectName: "colourBar"
        width: parent.width
        height: 3
        color: vm.isMuted ? Theme.alpha(Theme.labelDim, 0.2) : vm.stripColor
    }

    Column {
        id: content
        y: colourBar.height
        x: 4
        width: parent.width - 8
        spacing: 8

        Item { width: 1; height: 4 }

        StripLight {
            objectName: "beatLight"
            anchors.horizontalCenter: parent.horizontalCenter
            lightModel: vm
            fill: vm.isMuted ? Theme.alpha(Theme.labelDim, 0.1) : vm.stripColor
            glow: vm.stripColor
        }

        VText {
            objectName: "caption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: vm.shortName
            color: vm.isMuted ? Theme.alpha(Theme.labelDim, 0.4) : vm.stripColor
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.small
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }

        ProFader {
            objectName: "fader"
            anchors.horizontalCenter: parent.horizontalCenter
            value: vm.volume
            color: vm.stripColor
            trackHeight: strip.faderHeight
            isLocked: vm.locked
            onMoved: (v) => vm.faderMoved(v)
        }

        VText {
            objectName: "gain"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            horizontalAlignment: Text.AlignHCenter
            text: vm.volumeDB
            color: Theme.labelDim
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.label
            font.weight: Font.Medium
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            VButton {
                objectName: "solo"
                text: "S"
                width: 26; height: 20; padding: 0; radius: 3
                fg: vm.isSoloed ? "black" : Theme.alpha(Theme.soloYellow, 0.6)
                bg: vm.isSoloed ? Theme.soloYellow : Theme.alpha("white", 0.04)
                onClicked: vm.toggleSolo()
            }
            VButton {
                objectName: "mute"
                text: "M"
                width: 26; height: 20; padding: 0; radius: 3
                fg: vm.isMuted ? "white" : Theme.alpha(Theme.muteRed, 0.6)
                bg: vm.isMuted ? Theme.muteRed : Theme.alpha("white", 0.04)
                onClicked: vm.toggleMute()
            }
        }

        VButton {
            objectName: "eq"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "EQ"
            width: 56; height: 20; padding: 0; radius: 3
            fg: vm.eqSelected ? "black" : Theme.alpha(vm.stripColor, 0.7)
            bg: vm.eqSelected ? vm.stripColor : Theme.alpha("white", 0.04)
            borderColor: vm.eqSelected ? "transparent" : Theme.alpha(vm.stripColor, 0.2)
            onClicked: vm.pressEq()
        }

        Item { width: 1; height: 4 }
    }
}

// The click strip: a colour bar that tells whether the click is on, a beat
// light, the caption, the click volume fader with its value in percent, the
// ON/OFF switch and, while a song is selected, the SYNC button that folds out
// the click tempo and beat-offset controls. The click fader takes input even
// while the mixer is locked.
//     ClickStrip { host: mixerHost; width: 84 }
import QtQuick
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: strip

    property MixerHost host
    // The fader's track; the mixer's channel row makes it fill the strip.
    property real faderHeight: 180
    // The height the tempo and beat-offset controls take while folded out.
    readonly property real syncFoldHeight: fold.height
    readonly property ClickStripModel viewModel: vm

    implicitWidth: 84
    implicitHeight: content.y + content.implicitHeight
    color: Theme.stripBg

    ClickStripModel {
        id: vm
        host: strip.host
    }

    Rectangle {
        id: colourBar
        objectName: "colourBar"
        width: parent.width
        height: 3
        color: vm.isEnabled ? Theme.clickOrange : Theme.alpha(Theme.labelDim, 0.2)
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
            fill: vm.clickActive ? Theme.clickOrange : Theme.alpha(Theme.labelDim, 0.1)
            glow: Theme.clickOrange
        }

        VText {
            objectName: "caption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "CLK"
            color: vm.isEnabled ? Theme.clickOrange : Theme.alpha(Theme.labelDim, 0.4)
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.small
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }

        ProFader {
            objectName: "fader"
            anchors.horizontalCenter: parent.horizontalCenter
            value: vm.volume
            color: Theme.clickOrange
            trackHeight: strip.faderHeight
            onMoved: (v) => vm.faderMoved(v)
        }

        VText {
            objectName: "volume"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            horizontalAlignment: Text.AlignHCenter
            text: vm.volumeText
            color: Theme.labelDim
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.label
            font.weight: Font.Medium
        }

        VButton {
            objectName: "onOff"
            anchors.horizontalCenter: parent.horizontalCenter
            text: vm.isEnabled ? "ON" : "OFF"
            width: 56; height: 20; padding: 0; radius: 3
            fg: vm.isEnabled ? "black" : Theme.labelDim
            bg: vm.isEnabled ? Theme.clickOrange : Theme.alpha("white", 0.04)
            onClicked: vm.toggleEnabled()
        }

        Item {
            objectName: "syncSpacer"
            visible: vm.hasSong
            width: 1; height: 4
        }

        VButton {
            objectName: "sync"
            visible: vm.hasSong
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: vm.showSyncControls ? "chevron.down" : "chevron.right"
            symbolSize: TypeScale.micro
            text: "SYNC"
            fontSize: TypeScale.micro
            letterSpacing: 1
            width: 56; height: 16; padding: 0
            fg: Theme.alpha(Theme.labelDim, 0.5)
            bg: "transparent"
            onClicked: vm.toggleSyncControls()
        }

        // The controls fold out and in over 0.2 s, fading as they go.
        Item {
            id: fold
            objectName: "syncFold"
            readonly property bool open: vm.hasSong && vm.showSyncControls
            width: parent.width
            height: open ? controls.implicitHeight : 0
            opacity: open ? 1 : 0
            visible: height > 0
            clip: true
            Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

            ClickSyncControls {
                id: controls
                objectName: "syncControls"
                width: parent.width
                host: strip.host
            }
        }

        Item { width: 1; height: 4 }
    }
}

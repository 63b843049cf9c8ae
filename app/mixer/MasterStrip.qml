// The master strip: a coloured level bar, the 16-segment level meter, the
// caption, the master fader (the mixer lock does not reach it), the master
// gain and the EQ button of the master channel.
//     MasterStrip { host: mixerHost; width: 96 }
import QtQuick
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: strip

    property MixerHost host
    // The fader's track; the mixer's channel row makes it fill the strip.
    property real faderHeight: 180
    readonly property MasterStripModel viewModel: vm

    implicitWidth: 96
    implicitHeight: content.y + content.implicitHeight
    radius: 2
    color: Theme.alpha("white", 0.03)
    border.width: 1
    border.color: Theme.alpha("white", 0.08)

    MasterStripModel {
        id: vm
        host: strip.host
    }

    Rectangle {
        id: levelBar
        width: parent.width
        height: 4
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.systemGreen }
            GradientStop { position: 1 / 3; color: Theme.systemYellow }
            GradientStop { position: 2 / 3; color: Theme.systemOrange }
            GradientStop { position: 1.0; color: Theme.systemRed }
        }
    }

    Column {
        id: content
        y: levelBar.height
        x: 6
        width: parent.width - 12
        spacing: 8

        Item { width: 1; height: 6 }

        SegmentMeter {
            objectName: "meter"
            x: 6
            width: parent.width - 12
            height: 5
            // Each published level (20 a second) lights its segments at
            // once: easing between them would redraw the mixer at the
            // display's full frame rate for as long as the song plays.
            level: vm.outputLevel
            fader: vm.volume
        }

        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "MASTER"
            color: Theme.alpha("white", 0.9)
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.label
            font.weight: TypeScale.heavy
            font.letterSpacing: 2
        }

        ProFader {
            objectName: "fader"
            anchors.horizontalCenter: parent.horizontalCenter
            value: vm.volume
            color: Theme.alpha("white", 0.9)
            trackHeight: strip.faderHeight
            onMoved: (v) => vm.faderMoved(v)
        }

        VText {
            objectName: "gain"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            horizontalAlignment: Text.AlignHCenter
            text: vm.gainText
            color: Theme.alpha("white", 0.5)
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.label
            font.weight: Font.Medium
        }

        VButton {
            objectName: "eq"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "EQ"
            width: 56; height: 20; padding: 0; radius: 3
            fg: vm.eqSelected ? "black" : Theme.alpha("white", 0.5)
            bg: vm.eqSelected ? Theme.alpha("white", 0.85) : Theme.alpha("white", 0.06)
            borderColor: vm.eqSelected ? "transparent" : Theme.alpha("white", 0.15)
            onClicked: vm.pressEq()
        }

        Item { width: 1; height: 6 }
    }
}

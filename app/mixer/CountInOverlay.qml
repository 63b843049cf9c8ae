// The count-in over the mixer: the screen darkened, "COUNT IN", the bar and
// beat of the count-in in large type with a glow, beat dots that fill
// as the beats of a bar go by (one per beat of the song's bar), and the
// click's tempo; "GO!" in green at the
// end. It shows while AppState.showCountIn holds, changes nothing and takes no
// clicks.
//     CountInOverlay { anchors.fill: parent }     // binds to the `AppState` singleton
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Mixer

Item {
    id: root

    readonly property string display: AppState.countInDisplay
    readonly property bool go: display === "GO!"
    readonly property int beat: MixerText.countInBeat(display)
    readonly property var song: AppState.selectedSong

    visible: opacity > 0
    opacity: AppState.showCountIn ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    // Lets the pointer through: Stop and the faders stay usable during the
    // count-in.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            objectName: "countInCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "COUNT IN"
            color: Theme.alpha(Theme.clickOrange, 0.7)
            font.family: TypeScale.mono
            font.pixelSize: 12
            font.weight: TypeScale.heavy
            font.letterSpacing: 3
        }

        // The count, laid out by its text's own box; the glow spills over.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: count.textWidth
            height: count.textHeight
            GlowText {
                id: count
                objectName: "countInText"
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                text: root.display
                font.family: TypeScale.mono
                font.pixelSize: 96
                font.weight: Font.Black
                color: root.go ? Theme.playGreen : "white"
                glowColor: Theme.alpha(root.go ? Theme.playGreen : Theme.clickOrange, 0.6)
                glowRadius: 20
                scale: root.go ? 1.2 : 1.0
                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }
        }

        Row {
            objectName: "beatDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            visible: !root.go
            Repeater {
                model: MixerText.countInDots(root.song ? root.song.timeSignature.beats : 0)
                BeatLight {
                    required property int index
                    readonly property int dot: index + 1
                    readonly property bool lit: root.beat >= dot
                    objectName: "beatDot" + dot
                    width: 14; height: 14
                    color: lit ? Theme.clickOrange : Theme.alpha("white", 0.15)
                    glowColor: lit ? Theme.alpha(Theme.clickOrange, 0.6) : "transparent"
                    glowRadius: 6
                    scale: root.beat === dot ? 1.3 : 1.0
                    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
                    Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
                }
            }
        }

        Text {
            objectName: "countInTempo"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.song !== null && root.song !== undefined
            text: visible ? MixerText.countInTempo(AppState.activeClickBpm, root.song.bpm) : ""
            color: Theme.labelDim
            font.family: TypeScale.mono
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }
}

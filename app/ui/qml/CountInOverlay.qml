// The count-in over a screen (the mixer, the stage view, the song page): the
// screen darkened and, on a dark card in its centre, "COUNT IN", the bar and
// beat of the count-in in large type with a glow, one dot per beat of the
// click's bar filling as the beats go by, and the tempo the click counts at;
// "GO!" in green at the end. It follows the engine's count-in, whoever
// started it (CountInModel); it changes nothing and takes no clicks, so Stop
// and the faders beneath stay usable. The card keeps the count clear of
// whatever the screen shows beneath it.
//     CountInOverlay { anchors.fill: parent }               // reads the `AppState` singleton
//     CountInOverlay { anchors.fill: parent; large: true }  // the stage's larger type
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.State
import Vellor.Ui

Item {
    id: root

    // Larger type, for the stage.
    property bool large: false
    readonly property CountInModel model: countIn

    CountInModel {
        id: countIn
        app: AppState
    }

    readonly property int countSize: large ? 140 : 96
    readonly property int dotSize: large ? 24 : 14
    readonly property int dotSpacing: large ? 16 : 12
    readonly property int padding: large ? 32 : 24

    visible: opacity > 0
    opacity: countIn.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    Rectangle {
        objectName: "countInCard"
        anchors.centerIn: parent
        width: Math.min(parent.width, stack.width + 2 * root.padding)
        height: Math.min(parent.height, stack.height + 2 * root.padding)
        radius: 20
        color: Qt.rgba(0.03, 0.03, 0.035, 1) // opaque: nothing beneath shows through
        border.color: Theme.alpha("white", 0.06)
    }

    Column {
        id: stack
        anchors.centerIn: parent
        spacing: 16

        VText {
            objectName: "countInCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "COUNT IN"
            color: Theme.alpha(Theme.clickOrange, 0.7)
            font.family: TypeScale.mono
            font.pixelSize: root.large ? 14 : 12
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
                text: countIn.countText
                font.family: TypeScale.mono
                font.pixelSize: root.countSize
                font.weight: Font.Black
                color: countIn.go ? Theme.playGreen : "white"
                glowColor: Theme.alpha(countIn.go ? Theme.playGreen : Theme.clickOrange, 0.6)
                glowRadius: 20
                scale: countIn.go ? 1.2 : 1.0
                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }
        }

        // One dot per beat of the click's bar; rows wrap within the screen.
        Flow {
            objectName: "countInDots"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(root.width - 4 * root.padding,
                            countIn.beatsPerBar * (root.dotSize + root.dotSpacing) - root.dotSpacing)
            spacing: root.dotSpacing
            visible: !countIn.go
            Repeater {
                model: countIn.beatsPerBar
                Rectangle {
                    required property int index
                    readonly property int dot: index + 1
                    readonly property bool lit: countIn.beat >= dot
                    objectName: "beatDot" + dot
                    width: root.dotSize
                    height: root.dotSize
                    radius: width / 2
                    color: lit ? Theme.clickOrange : Theme.alpha("white", 0.15)
                    scale: countIn.beat === dot ? 1.3 : 1.0
                    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
                    Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
                }
            }
        }

        VText {
            objectName: "countInTempo"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text.length > 0
            text: countIn.tempoText
            color: Theme.labelDim
            font.family: TypeScale.mono
            font.pixelSize: root.large ? 18 : 14
            font.weight: Font.Medium
        }
    }
}

// The count-in over the whole stage screen: the count (bar.beat) in large
// orange type with a glow, one dot per beat of the bar filling from the left,
// and the tempo the click counts in; "GO!" in green at the end.
//     LiveCountInOverlay { anchors.fill: parent; dots: live.countInDots; tempo: live.countInTempo }
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: overlay
    property int dots: 4
    property string tempo: ""
    readonly property string display: AppState.countInDisplay
    readonly property bool go: display === "GO!"
    readonly property int beat: AppState.countInBeatDisplay

    color: Qt.rgba(0, 0, 0, 0.7)

    Column {
        anchors.centerIn: parent
        spacing: 16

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
                text: overlay.display
                font.family: TypeScale.mono
                font.pixelSize: 140
                font.weight: Font.Black
                color: overlay.go ? Theme.systemGreen : Theme.systemOrange
                glowColor: Theme.alpha(overlay.go ? Theme.systemGreen : Theme.systemOrange, overlay.go ? 0.5 : 0.4)
                glowRadius: overlay.go ? 30 : 20
            }
        }

        Row {
            objectName: "countInDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            visible: !overlay.go
            Repeater {
                model: overlay.dots
                Rectangle {
                    required property int index
                    readonly property int dot: index + 1
                    width: 24
                    height: 24
                    radius: 12
                    color: dot <= overlay.beat ? Theme.systemOrange : Theme.alpha("white", 0.15)
                    scale: dot === overlay.beat ? 1.3 : 1.0
                    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                }
            }
        }

        Text {
            objectName: "countInTempo"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlay.tempo.length > 0
            text: overlay.tempo
            color: Theme.alpha("white", 0.3)
            font.family: TypeScale.mono
            font.pixelSize: 18
            font.weight: Font.Medium
        }
    }
}

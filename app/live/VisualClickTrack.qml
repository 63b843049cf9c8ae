// The visual click: one cell per beat of the bar; the current beat lights
// (orange on beat 1, green on the others) and swells on every beat while the
// transport runs. Drawn at 0.35 while stopped or paused.
//     VisualClickTrack { beats: live.beatsPerBar }   // reads `AppState`
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Live

Item {
    id: track
    property int beats: 4
    readonly property bool isActive: AppState.isPlaying && !AppState.isPaused
    readonly property int activeBeat: AppState.currentBeat + 1

    implicitHeight: cells.implicitHeight + 16
    opacity: isActive ? 1.0 : 0.35
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    Row {
        id: cells
        x: 40
        y: 8
        width: track.width - 80
        Repeater {
            model: track.beats
            Column {
                id: cellColumn
                required property int index
                readonly property int beat: index + 1
                readonly property var cell: LiveText.beatCell(beat, track.activeBeat, track.isActive, AppState.beatPulse)
                readonly property color tint: cell.accent ? Theme.systemOrange : Theme.systemGreen
                objectName: "beatCell" + beat
                width: cells.width / track.beats
                spacing: 6

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    // The glow: stacked translucent discs fading outwards.
                    Item {
                        anchors.centerIn: parent
                        visible: cellColumn.cell.lit
                        opacity: cellColumn.cell.glowOpacity
                        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                        Repeater {
                            model: 5
                            Rectangle {
                                required property int index
                                anchors.centerIn: parent
                                width: cellColumn.cell.glow + (4 - index) * 6
                                height: width
                                radius: width / 2
                                color: Theme.alpha(cellColumn.tint, 0.16)
                            }
                        }
                    }
                    Rectangle {
                        objectName: "dot"
                        anchors.centerIn: parent
                        width: cellColumn.cell.dot
                        height: width
                        radius: width / 2
                        color: cellColumn.cell.lit ? cellColumn.tint
                               : Theme.alpha("white", cellColumn.cell.accent ? 0.15 : 0.08)
                        scale: cellColumn.cell.dotScale
                        Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        visible: cellColumn.cell.lit
                        width: cellColumn.cell.highlight
                        height: width
                        radius: width / 2
                        color: Theme.alpha("white", 0.6)
                        scale: cellColumn.cell.highlightScale
                        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
                    }
                }
                VText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: cellColumn.beat
                    color: cellColumn.cell.lit ? cellColumn.tint : Theme.alpha("white", 0.2)
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: cellColumn.cell.lit ? Font.Black : Font.Medium
                }
            }
        }
    }
}

// The click tempo and beat-offset controls under the click strip's SYNC
// button: the beat offset in milliseconds with nudges of 10 and 1 ms, and
// the click tempo with nudges of 1 and 0.1 BPM; each has a reset that shows
// only while it differs from its default. The panel keeps one height: the
// resets and the tempo difference have their place kept while hidden, so a
// button never moves under the pointer and the faders beside it keep their
// length.
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui
import Vellor.Mixer

Column {
    id: root

    property MixerHost host
    readonly property ClickSyncModel viewModel: vm

    spacing: 8

    ClickSyncModel {
        id: vm
        host: root.host
    }

    component Nudge: VButton {
        // Coarse steps are brighter than fine ones.
        property bool coarse: true
        width: 25; height: 16; padding: 0; radius: 2
        fontSize: TypeScale.micro
        fg: coarse ? Theme.labelDim : Theme.alpha(Theme.labelDim, 0.6)
        bg: Theme.alpha("white", coarse ? 0.06 : 0.04)
    }
    component Reset: VButton {
        text: "RST"
        width: 56; height: 14; padding: 0; radius: 2
        fontSize: TypeScale.micro
        fg: Theme.alpha(tint, 0.7)
        bg: Theme.alpha(tint, 0.12)
    }
    // The place of something that comes and goes, kept while it is away.
    component Slot: Item { anchors.horizontalCenter: parent.horizontalCenter; width: 56; height: 14 }
    component Rule: Rectangle { width: root.width; height: 1; color: Theme.alpha("white", 0.06) }
    component Readout: VText {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56
        horizontalAlignment: Text.AlignHCenter
        font.family: TypeScale.mono
        font.pixelSize: TypeScale.label
        font.weight: Font.Bold
    }

    Rule {}
    Item { width: 1; height: 4 }
    Readout {
        objectName: "offsetReadout"
        text: vm.offsetText
        color: vm.offsetSet ? Theme.clickOrange : Theme.alpha(Theme.labelDim, 0.4)
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2
        Nudge { objectName: "offsetMinus10"; text: "\u221210"; onClicked: vm.nudgeBeatOffset(-0.01) }
        Nudge { objectName: "offsetPlus10"; text: "+10"; onClicked: vm.nudgeBeatOffset(0.01) }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2
        Nudge { objectName: "offsetMinus1"; coarse: false; text: "\u22121"; onClicked: vm.nudgeBeatOffset(-0.001) }
        Nudge { objectName: "offsetPlus1"; coarse: false; text: "+1"; onClicked: vm.nudgeBeatOffset(0.001) }
    }
    Slot {
        Reset {
            objectName: "offsetReset"
            visible: vm.offsetSet
            tint: Theme.clickOrange
            onClicked: vm.resetBeatOffset()
        }
    }
    Item { width: 1; height: 6 }
    Rule {}
    Item { width: 1; height: 4 }
    VText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "BPM"
        color: Theme.alpha(Theme.labelDim, 0.5)
        font.family: TypeScale.mono
        font.pixelSize: TypeScale.micro
        font.weight: TypeScale.heavy
        font.letterSpacing: 1
    }
    Readout {
        objectName: "tempoReadout"
        text: vm.tempoText
        color: vm.tempoOverridden ? Theme.systemCyan : Theme.alpha(Theme.labelDim, 0.4)
    }
    Slot {
        height: difference.implicitHeight
        VText {
            id: difference
            objectName: "tempoDifference"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: vm.tempoOverridden
            text: vm.tempoDifferenceText
            color: Theme.alpha(Theme.systemCyan, 0.6)
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.micro
            font.weight: Font.Medium
        }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2
        Nudge { objectName: "tempoMinus1"; text: "\u22121"; onClicked: vm.nudgeClickBpm(-1) }
        Nudge { objectName: "tempoPlus1"; text: "+1"; onClicked: vm.nudgeClickBpm(1) }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2
        Nudge { objectName: "tempoMinusTenth"; coarse: false; text: "\u2212.1"; onClicked: vm.nudgeClickBpm(-0.1) }
        Nudge { objectName: "tempoPlusTenth"; coarse: false; text: "+.1"; onClicked: vm.nudgeClickBpm(0.1) }
    }
    Slot {
        Reset {
            objectName: "tempoReset"
            visible: vm.tempoOverridden
            tint: Theme.systemCyan
            onClicked: vm.resetClickBpm()
        }
    }
}

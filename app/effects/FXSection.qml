// The FX tab: reverb, delay (free or tempo-synced), pitch shift and
// distortion, each in its own block, separated by thin rules.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vellor.Ui

Column {
    id: section
    required property var panel
    spacing: 0

    component Rule: Rectangle {
        width: section.width
        height: 1
        color: Theme.alpha(Theme.neveBorder, 0.3)
    }
    component SmallCaption: VText {
        font.family: TypeScale.mono; font.pixelSize: 7; font.weight: TypeScale.heavy; font.letterSpacing: 1
        color: Theme.alpha(Theme.neveCream, 0.5)
    }
    // A knob centred in an equal share of a row.
    component Slot: Item {
        property alias control: knob.control
        property alias label: knob.label
        property alias color: knob.color
        property alias size: knob.size
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        implicitHeight: knob.implicitHeight
        ControlKnob { id: knob; anchors.horizontalCenter: parent.horizontalCenter; size: 36 }
    }

    // ---- reverb -------------------------------------------------------------
    FxBlock {
        width: section.width
        title: "REVERB"
        color: Theme.neveGreen
        enabledControl: section.panel.control("reverb.isEnabled")
        RowLayout {
            width: parent.width
            spacing: 0
            Slot { control: section.panel.control("reverb.roomSize"); label: "SIZE"; color: Theme.neveGreen }
            Slot { control: section.panel.control("reverb.damping"); label: "DAMP"; color: Theme.neveGreen }
            Slot { control: section.panel.control("reverb.preDelay"); label: "PRE-DLY"; color: Theme.neveGreen }
            Slot { control: section.panel.control("reverb.mix"); label: "MIX"; color: Theme.neveGreen }
        }
    }
    Rule {}

    // ---- delay --------------------------------------------------------------
    FxBlock {
        id: delayBlock
        width: section.width
        title: "DELAY"
        color: Theme.neveActive
        enabledControl: section.panel.control("delay.isEnabled")
        readonly property bool synced: section.panel.control("delay.isTempoSynced").isOn
        Column {
            width: parent.width
            spacing: 10
            RowLayout {
                width: parent.width
                spacing: 0
                Slot { control: section.panel.control("delay.feedback"); label: "FEEDBK"; color: Theme.neveActive }
                Slot { control: section.panel.control("delay.mix"); label: "MIX"; color: Theme.neveActive }
                Item {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: syncColumn.implicitHeight
                    Column {
                        id: syncColumn
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        ControlSwitch {
                            anchors.horizontalCenter: parent.horizontalCenter
                            control: section.panel.control("delay.isTempoSynced")
                            label: "SYNC"
                            litColor: Theme.neveActive
                        }
                        ConsoleSegments {
                            visible: delayBlock.synced
                            anchors.horizontalCenter: parent.horizontalCenter
                            control: section.panel.control("delay.beatDivision")
                            layoutWidth: 120
                            scale: 0.8
                        }
                        ControlKnob {
                            visible: !delayBlock.synced
                            anchors.horizontalCenter: parent.horizontalCenter
                            control: section.panel.control("delay.time")
                            label: "TIME"
                            color: Theme.neveActive
                            size: 32
                        }
                    }
                }
            }
            VText {
                objectName: "delayReadout"
                visible: delayBlock.synced
                anchors.horizontalCenter: parent.horizontalCenter
                text: section.panel.delayReadout
                font.family: TypeScale.mono; font.pixelSize: 8
                color: Theme.neveGoldDim
            }
        }
    }
    Rule {}

    // ---- pitch shift ------------------------------------------------------------
    FxBlock {
        width: section.width
        title: "PITCH SHIFT"
        color: Theme.neveGold
        enabledControl: section.panel.control("pitchShift.isEnabled")
        RowLayout {
            id: pitchRow
            x: 8
            width: parent.width - 16
            spacing: 20
            readonly property var semitones: section.panel.control("pitchShift.semitones")

            component StepButton: Rectangle {
                id: stepButton
                property string glyph
                property int direction
                width: 28; height: 24; radius: 3
                color: stepArea.pressed ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.4)
                VText {
                    anchors.centerIn: parent
                    text: stepButton.glyph
                    font.family: TypeScale.mono; font.pixelSize: 14; font.weight: Font.Bold
                    color: Theme.neveGold
                }
                MouseArea { id: stepArea; anchors.fill: parent; onClicked: pitchRow.semitones.step(stepButton.direction) }
            }

            Column {
                Layout.preferredWidth: 130
                Layout.alignment: Qt.AlignTop
                spacing: 6
                SmallCaption { text: "SEMITONES" }
                Row {
                    spacing: 8
                    StepButton { objectName: "semitonesDown"; glyph: "−"; direction: -1; anchors.verticalCenter: parent.verticalCenter }
                    VText {
                        objectName: "semitonesValue"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(32, implicitWidth)
                        horizontalAlignment: Text.AlignHCenter
                        text: pitchRow.semitones.text
                        font.family: TypeScale.mono; font.pixelSize: 20; font.weight: Font.Black
                        color: Theme.neveGold
                    }
                    StepButton { objectName: "semitonesUp"; glyph: "+"; direction: 1; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Column {
                Layout.preferredWidth: 130
                Layout.alignment: Qt.AlignTop
                spacing: 6
                SmallCaption { text: "CENTS" }
                ControlKnob {
                    control: section.panel.control("pitchShift.cents")
                    label: ""
                    color: Theme.neveGold
                    size: 36
                    bipolar: true
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
    Rule {}

    // ---- distortion -------------------------------------------------------------
    FxBlock {
        width: section.width
        title: "DISTORTION"
        color: Theme.neveRed
        enabledControl: section.panel.control("distortion.isEnabled")
        Column {
            width: parent.width
            spacing: 10
            Row {
                spacing: 12
                Column {
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    SmallCaption { text: "PRESET"; font.letterSpacing: 2 }
                    ConsoleMenu { control: section.panel.control("distortion.preset"); width: 140 }
                }
                ControlKnob { control: section.panel.control("distortion.preGain"); label: "DRIVE"; color: Theme.neveRed; size: 36 }
                ControlKnob { control: section.panel.control("distortion.mix"); label: "MIX"; color: Theme.neveRed; size: 36 }
            }
            Item {
                x: 8
                width: parent.width - 16
                height: subtle.implicitHeight
                VText {
                    id: subtle
                    text: "← SUBTLE"
                    font.family: TypeScale.mono; font.pixelSize: 7
                    color: Theme.alpha(Theme.neveRed, 0.5)
                }
                VText {
                    anchors.right: parent.right
                    text: "DESTROYED →"
                    font.family: TypeScale.mono; font.pixelSize: 7
                    color: Theme.alpha(Theme.neveRed, 0.5)
                }
            }
        }
    }
}

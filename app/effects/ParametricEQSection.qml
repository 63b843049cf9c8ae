// The parametric equaliser: four bands (LF, LMF, HMF, HF), each with a
// logarithmic frequency knob over its own range, a bipolar gain knob, a Q
// knob and an IN switch.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vellor.Ui

Column {
    id: section
    required property var panel
    readonly property var bandColors: [Theme.neveGreen, Theme.neveGold, Theme.neveActive, Theme.neveRed]
    readonly property var bandLabels: ["LF", "LMF", "HMF", "HF"]
    spacing: 12

    Repeater {
        model: 4
        Column {
            id: band
            required property int index
            readonly property string key: "eq.band" + (index + 1)
            readonly property color color: section.bandColors[index]
            width: section.width
            spacing: 12

            RowLayout {
                width: parent.width
                spacing: 12
                VText {
                    Layout.leftMargin: 4
                    Layout.preferredWidth: 28
                    text: section.bandLabels[band.index]
                    font.family: TypeScale.mono; font.pixelSize: 9; font.weight: TypeScale.heavy
                    color: band.color
                }
                ControlKnob { control: section.panel.control(band.key + ".freq"); label: "FREQ"; color: band.color; size: 32 }
                ControlKnob { control: section.panel.control(band.key + ".gain"); label: "GAIN"; color: band.color; size: 32; bipolar: true }
                ControlKnob { control: section.panel.control(band.key + ".q"); label: "Q"; color: band.color; size: 32 }
                Item { Layout.fillWidth: true }
                ControlSwitch {
                    Layout.rightMargin: 4
                    control: section.panel.control(band.key + ".isEnabled")
                    label: "IN"
                    litColor: band.color
                }
            }
            Rectangle {
                visible: band.index < 3
                x: 8
                width: parent.width - 16
                height: 1
                color: Theme.alpha(Theme.neveBorder, 0.25)
            }
        }
    }
}

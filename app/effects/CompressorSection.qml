// The compressor: THRESH, RATIO, ATTACK, RELEASE and GAIN knobs over the
// gain-reduction meter. The meter's bar grows from the "0" end of its scale
// to the reduction the channel's compressor applies right now.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vellor.Ui

Column {
    id: section
    required property var panel
    spacing: 16

    RowLayout {
        width: parent.width
        spacing: 0
        Repeater {
            model: [
                { key: "compressor.threshold", label: "THRESH", color: Theme.neveGreen },
                { key: "compressor.ratio", label: "RATIO", color: Theme.neveGold },
                { key: "compressor.attack", label: "ATTACK", color: Theme.neveActive },
                { key: "compressor.release", label: "RELEASE", color: Theme.neveActive },
                { key: "compressor.makeupGain", label: "GAIN", color: Theme.alpha(Theme.neveCream, 0.8) }
            ]
            Item {
                id: slot
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: knob.implicitHeight
                ControlKnob {
                    id: knob
                    anchors.horizontalCenter: parent.horizontalCenter
                    control: section.panel.control(slot.modelData.key)
                    label: slot.modelData.label
                    color: slot.modelData.color
                    size: 42
                }
            }
        }
    }

    Column {
        x: 8
        width: parent.width - 16
        spacing: 4

        VText {
            text: "GAIN REDUCTION"
            font.family: TypeScale.mono; font.pixelSize: 7; font.weight: TypeScale.heavy; font.letterSpacing: 2
            color: Theme.neveGoldDim
        }

        Item {
            id: meter
            objectName: "grMeter"
            width: parent.width
            height: 8
            readonly property real level: Math.max(0, Math.min(1, section.panel.grLevel))
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(0, 0, 0, 0.5)
            }
            // The bar shows the part of a full-width gradient that the level reaches.
            Item {
                objectName: "grBar"
                width: meter.width * meter.level
                height: parent.height
                clip: true
                visible: width > 0
                Rectangle {
                    width: meter.width
                    height: parent.height
                    radius: 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.0; color: Theme.neveGreen }
                        GradientStop { position: 0.5; color: Theme.neveActive }
                        GradientStop { position: 1.0; color: Theme.neveRed }
                    }
                }
            }
        }

        // The scale: "0" at the left edge, "-30" at the right, the others at
        // the quarter points the meter maps them to.
        Item {
            width: parent.width
            height: 9
            Repeater {
                model: ["0", "-5", "-10", "-20", "-30"]
                VText {
                    required property int index
                    required property string modelData
                    readonly property real at: parent.width * index / 4
                    x: index === 0 ? 0 : index === 4 ? parent.width - width : at - width / 2
                    text: modelData
                    font.family: TypeScale.mono; font.pixelSize: 6
                    color: Theme.neveGoldDim
                }
            }
        }
    }
}

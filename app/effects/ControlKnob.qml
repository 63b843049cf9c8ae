// A console knob on one control of the panel: it shows the control's
// position and value text and hands every drag event to the control.
//     ControlKnob { control: panel.control("compressor.ratio"); label: "RATIO"; color: Theme.neveGold; size: 42 }
import QtQuick
import Vellor.Ui

NeveKnob {
    property var control: null
    objectName: control ? "knob:" + control.key : ""
    value: control ? control.position : 0
    valueLabel: control ? control.text : ""
    onMoved: (v) => { if (control) control.move(v) }
}

// A console switch on one on/off field of the panel's chain.
//     ControlSwitch { control: panel.control("eq.hpfEnabled"); label: "HPF"; litColor: Theme.neveGreen }
import QtQuick
import Vellor.Ui

NeveSwitch {
    property var control: null
    objectName: control ? "switch:" + control.key : ""
    isOn: control ? control.isOn : false
    onToggled: { if (control) control.toggle() }
}

// The shared on/off switch: a small pill that turns green when on, its label
// after it.
//     VSwitch { text: "Enable click track"; checked: m.clickEnabled; onToggled: m.clickEnabled = checked }
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Switch {
    id: control

    property color litColor: Theme.systemGreen

    focusPolicy: Qt.NoFocus
    spacing: 6
    padding: 0
    font.family: TypeScale.sans
    font.pixelSize: 11

    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 26
        implicitHeight: 15
        radius: height / 2
        color: control.checked ? control.litColor : Theme.alpha("white", 0.16)
        Rectangle {
            x: control.checked ? parent.width - width - 1.5 : 1.5
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            radius: 6
            color: "white"
        }
    }
    contentItem: VText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
    }
}

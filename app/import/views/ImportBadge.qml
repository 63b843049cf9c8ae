// A short text in its colour on a capsule of the same colour at 10 %.
import QtQuick
import Vellor.Ui

Rectangle {
    id: badge
    property string text: ""
    property color tint: Theme.systemGreen

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.alpha(tint, 0.10)
    VText {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: badge.tint
        font.family: TypeScale.sans
        font.pixelSize: 10
        font.weight: Font.DemiBold
    }
}

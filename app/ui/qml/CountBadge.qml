// A number on a capsule of the quaternary fill (song count, stem count).
import QtQuick
import Vellor.Ui

Rectangle {
    property alias text: label.text
    property alias textColor: label.color
    implicitWidth: Math.max(implicitHeight, label.implicitWidth + 12)
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Theme.quaternaryFill

    VText {
        id: label
        anchors.centerIn: parent
        font.family: TypeScale.mono
        font.pixelSize: TypeScale.label
        font.weight: Font.Bold
        color: Theme.secondaryText
    }
}

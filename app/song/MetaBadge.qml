// One fact of the song under its title: a small caption over a value.
//     MetaBadge { label: "BPM"; value: "120" }
import QtQuick
import Vellor.Ui

Rectangle {
    id: badge

    property string label: ""
    property string value: ""

    implicitWidth: content.implicitWidth + 20
    implicitHeight: content.implicitHeight + 12
    radius: 6
    color: Theme.quaternaryFill

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 2
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: badge.label
            color: Theme.secondaryText
            font.family: TypeScale.mono
            font.pixelSize: 8
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: badge.value
            color: Theme.primaryText
            font.family: TypeScale.mono
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }
}

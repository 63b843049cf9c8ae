// A label over a value, as the stage screen shows the tempo, metre, key and
// bar: small caption in the colour at half strength, the value large.
//     LiveBadge { label: "BPM"; value: "120"; color: "white" }
import QtQuick
import Vellor.Ui

Rectangle {
    id: badge
    property string label: ""
    property string value: ""
    property color tint: "white"

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: Theme.alpha("white", 0.04)

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2
        VText {
            objectName: "badgeLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: badge.label
            color: Theme.alpha(badge.tint, 0.5)
            font.family: TypeScale.mono
            font.pixelSize: 8
            font.weight: TypeScale.heavy
            font.letterSpacing: 2
        }
        VText {
            objectName: "badgeValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: badge.value
            color: badge.tint
            font.family: TypeScale.mono
            font.pixelSize: 22
            font.weight: Font.Bold
        }
    }
}

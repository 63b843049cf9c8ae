// A small badge: its label in capitals over a bold monospaced value, on the
// quaternary fill.
//     StatBadge { label: "Duration"; value: editor.durationText }
import QtQuick
import Vellor.Ui

Rectangle {
    id: badge

    property string label: ""
    property string value: ""

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: Theme.quaternaryFill

    Column {
        id: column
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
            font.capitalization: Font.AllUppercase
        }
        VText {
            objectName: "statValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: badge.value
            color: Theme.primaryText
            font.family: TypeScale.mono
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }
}

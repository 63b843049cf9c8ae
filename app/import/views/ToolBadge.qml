// A tool's badge in the sheet's header: a green dot and the tool's name in a
// green-tinted capsule.
import QtQuick
import Vellor.Ui

Rectangle {
    id: badge
    property string name: ""
    property color tint: Theme.systemGreen

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.alpha(tint, 0.06)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Rectangle { width: 6; height: 6; radius: 3; color: badge.tint; anchors.verticalCenter: parent.verticalCenter }
        VText {
            text: badge.name
            color: badge.tint
            font.family: TypeScale.mono
            font.pixelSize: 9
            font.weight: Font.Medium
        }
    }
}
